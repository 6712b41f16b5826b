#pragma once
// A scripted port for exact-bytes tests: it records every write with the
// line settings in force, every setting change, break and purge, and plays
// the replies a responder queues. Empty waits advance a virtual clock
// instead of sleeping, so a 25-wait silence costs no real time.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vadra/link/line_settings.h"
#include "vadra/link/port_driver.h"

namespace vadra::testing {

using Bytes = std::vector<uint8_t>;

struct LineEvent {
  enum class Kind { Configure, Write, BreakOn, BreakOff, PurgeInput };
  Kind kind;
  LineSettings settings;  // in force when it happened
  Bytes bytes;            // Write only
  int64_t atUs;           // on the virtual clock
};

class FakeLine {
 public:
  // Called after each write is recorded; may Queue a reply.
  std::function<void(FakeLine&, const Bytes& written)> onWrite;
  // When not empty, every open fails with it as its reason.
  std::string openFailure;
  // When not empty, every change of the line settings fails with it.
  std::string configureFailure;

  void Queue(const Bytes& bytes);
  std::vector<LineEvent> Events() const;
  // The bytes of every write, in order.
  std::vector<Bytes> Writes() const;
  LineSettings Settings() const;

  // Driver side.
  void Record(LineEvent::Kind kind, Bytes bytes = {});
  void Configure(const LineSettings& s);
  size_t Read(uint8_t* dest, size_t max);
  bool Readable() const;
  void PurgeRx();

 private:
  mutable std::mutex mutex_;
  std::deque<uint8_t> rx_;
  std::vector<LineEvent> events_;
  LineSettings settings_{};
};

// Drivers onto `line`, whatever the port name, for a session or link to open
// its port with.
PortDriverFactory FakePortFactory(std::shared_ptr<FakeLine> line);

// Puts every timer on the virtual clock while it lives. The clock is
// process-wide: one scope at a time.
class VirtualClockScope {
 public:
  VirtualClockScope();
  ~VirtualClockScope();
  VirtualClockScope(const VirtualClockScope&) = delete;
  VirtualClockScope& operator=(const VirtualClockScope&) = delete;
};

// Microseconds on the virtual clock (real monotonic time plus every empty
// wait's bound).
int64_t VirtualNowUs();

// Responders.
bool IsPing(const Bytes& b);
bool IsFrame(const Bytes& b, uint8_t command);  // an STX 00 frame of `command`

}  // namespace vadra::testing
