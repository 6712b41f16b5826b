#pragma once
// A board port for tests: a queue each way. Each byte pushed carries the
// format the sender used; the board's receiver sees it through a simple
// character rule of a real UART (docs/board.md, "Test port").
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "vadra/sim/uart.h"

namespace vadra::sim::test {

inline constexpr UartFormat k9600N{9600, Parity::None, 8, 1};
inline constexpr UartFormat k9600O{9600, Parity::Odd, 8, 1};
inline constexpr UartFormat k19200N{19200, Parity::None, 8, 1};
inline constexpr UartFormat k38400N{38400, Parity::None, 8, 1};
inline constexpr UartFormat k115200N{115200, Parity::None, 8, 1};
inline constexpr UartFormat k115200O{115200, Parity::Odd, 8, 1};

struct SentByte {
  uint8_t value;
  UartFormat format;
};

class FakePort : public BoardPort {
 public:
  explicit FakePort(bool lenient = false) : lenient_(lenient) {}

  void SetFormat(const UartFormat& format) override;
  UartFormat Format() const override;
  void Send(const uint8_t* data, size_t n) override;
  bool Receive(Received& out, std::chrono::microseconds wait) override;
  void PurgeInput() override;
  bool Lenient() const override { return lenient_; }

  // The loader's side.
  void Push(const std::vector<uint8_t>& bytes, const UartFormat& sender);
  void PushBreak();
  // Waits until the board has handled everything pushed and waits for more.
  bool WaitIdle(std::chrono::milliseconds bound = std::chrono::milliseconds(5000));
  // Waits until at least n bytes were sent since the last Take.
  bool WaitSent(size_t n, std::chrono::milliseconds bound = std::chrono::milliseconds(5000));
  std::vector<SentByte> TakeSent();
  std::vector<uint8_t> TakeValues();

 private:
  struct Pending {
    Received event;
    UartFormat sender;
  };
  Received AsReceived(const Pending& p) const;

  const bool lenient_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  UartFormat format_;
  std::deque<Pending> in_;
  bool waitingEmpty_ = false;
  std::vector<SentByte> out_;
};

std::vector<uint8_t> Hex(const std::string& text);
// A frame built in the test, for bulk data; the protocol's own examples are written out byte by byte.
std::vector<uint8_t> Frame(uint8_t command, const std::vector<uint8_t>& payload);
std::vector<uint8_t> AddressPayload(uint32_t address, const std::vector<uint8_t>& data = {});

}  // namespace vadra::sim::test
