#pragma once
// -v and -vv: what the loader decides and does on the line, told on stderr
// as it happens. -v: the plan (port, kind, wake-up, monitor, path), line
// rate changes, breaks, frames sent again, refusals (NAK) and the long
// waits; -vv also one summary line for each frame sent and each answer.
// Read from the bytes the port tap sees, so no layer below is asked.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vadra/app/load_choice.h"
#include "vadra/app/load_controller.h"
#include "vadra/link/port_driver.h"

namespace vadra::cli {

// What the port tap tells a watcher, on the thread that used the port.
class LineWatcher {
 public:
  virtual ~LineWatcher() = default;
  virtual void Opened(const std::string& name, const std::string& device) = 0;
  virtual void Configured(const LineSettings& settings) = 0;
  virtual void Break() = 0;
  virtual void Sent(const uint8_t* data, size_t n) = 0;
  virtual void Received(const uint8_t* data, size_t n) = 0;
};

// The plan of one board's run, for -v: "port X, kind K: wake-up ..., ...".
std::string PlanLine(const std::string& label, const LoadChoice& choice, const LoadMode& mode);

class LineNarrator : public LineWatcher {
 public:
  // `level` 1 (-v) or 2 (-vv); `prefix` starts every line (a board's port).
  LineNarrator(int level, std::string prefix);

  void Opened(const std::string& name, const std::string& device) override;
  void Configured(const LineSettings& settings) override;
  void Break() override;
  void Sent(const uint8_t* data, size_t n) override;
  void Received(const uint8_t* data, size_t n) override;

 private:
  // A frame (02 00 cmd len payload sum 03) read from one direction's bytes.
  struct FrameReader {
    std::vector<uint8_t> bytes;
    // True once `bytes` holds a whole frame; bytes outside frames are handed back through `idle`.
    bool Take(uint8_t b, std::vector<uint8_t>& idle);
  };
  void Say(const std::string& text);
  void FrameSent(const std::vector<uint8_t>& frame);
  void FrameReceived(const std::vector<uint8_t>& frame);

  const int level_;
  const std::string prefix_;
  std::mutex mu_;
  FrameReader out_, in_;
  // Command and first address of each frame sent since the port opened: a
  // frame that starts where one of its command did is a repetition.
  std::set<std::pair<uint8_t, uint32_t>> sentFrames_;
  bool haveSettings_ = false;
  LineSettings settings_{};
};

}  // namespace vadra::cli
