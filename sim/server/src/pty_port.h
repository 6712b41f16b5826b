#pragma once
// The board's side of a pseudo-terminal. A pty carries neither rate, parity
// nor breaks, so the port is lenient: the board accepts any settings. Paced,
// it takes and sends each character no faster than its own UART's rate
// would, so a peer's writes wait for the line as they would on a real one.
#include <chrono>
#include <functional>
#include <string>

#include "vadra/sim/uart.h"

namespace vadra::sim {

class PtyPort : public BoardPort {
 public:
  PtyPort();  // check Ok() afterwards
  ~PtyPort() override;
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  bool Ok() const { return master_ >= 0; }
  const std::string& Problem() const { return problem_; }
  const std::string& SlavePath() const { return slavePath_; }
  // Characters at the board UART's rate instead of as fast as the pty takes them.
  void SetPaced(bool paced) { paced_ = paced; }
  // Told of every byte each way ("<- 05", "-> 06") when set.
  void SetTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }

  void SetFormat(const UartFormat& format) override { format_ = format; }
  UartFormat Format() const override { return format_; }
  void Send(const uint8_t* data, size_t n) override;
  bool Receive(Received& out, std::chrono::microseconds wait) override;
  void PurgeInput() override;
  bool Lenient() const override { return true; }

 private:
  void Trace(const char* dir, const uint8_t* data, size_t n) const;
  std::chrono::nanoseconds CharacterTime() const;
  void WriteAll(const uint8_t* data, size_t n);

  int master_ = -1;
  int slave_ = -1;  // held open so the master never sees a hang-up between clients
  std::string slavePath_;
  std::string problem_;
  UartFormat format_;
  uint8_t buffer_[512] = {};
  size_t have_ = 0;
  size_t next_ = 0;
  std::function<void(const std::string&)> trace_;
  bool paced_ = false;
  // Paced: when the next received character is complete, and when the
  // transmitter is free again.
  std::chrono::steady_clock::time_point rxDue_{};
  std::chrono::steady_clock::time_point txFree_{};
};

}  // namespace vadra::sim
