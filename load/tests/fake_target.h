#pragma once
// A recording port driver with a scripted board behind it: every frame the
// loader sends is parsed and kept with the line settings it went out at, and
// a responder decides the reply bytes. Flash commands land in a memory map.
// For the cases where only the frames matter; the simulator covers the rest.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>
#include <vector>

#include "vadra/link/line_settings.h"
#include "vadra/link/port_driver.h"
#include "vadra/link/stop.h"
#include "vadra/load/load_pass.h"

namespace vadra::testing {

struct SentFrame {
  uint8_t command = 0;
  std::vector<uint8_t> payload;
  LineSettings settings;

  uint32_t Address() const;                // data and run commands
  size_t DataLength() const { return payload.size() > 4 ? payload.size() - 4 : 0; }
};

class FakeTarget {
 public:
  // Replies to one frame; the default ACKs every command but 0x82 and
  // answers 0x8F with ACK and status 0x06.
  using Responder = std::function<std::vector<uint8_t>(const SentFrame&, size_t index)>;

  // `kind` decides the default reply to 0x8F (kind 10 sends no status byte).
  explicit FakeTarget(int kind);

  // Drivers onto this fake, whatever the port name, for a session to open.
  PortDriverFactory Factory();

  const int kind;
  // The resend budget of the sessions made on this fake.
  int retries = 3;
  // The sessions' fast path (LoadOptions::fast). The fake speaks the
  // protocol's frames alone: a download on the fast path would look for our
  // first stage, which the fake does not run.
  bool fast = true;
  Responder respond;
  // The ping 05 0A 14 28 is answered with ACK while this is set, as a running
  // monitor answers it.
  bool answersPings = true;
  // When set, only pings sent at this rate are answered (a board at its
  // boot firmware's rate, deaf to the monitor's).
  int32_t pingRate = 0;
  int pings = 0;
  std::vector<SentFrame> frames;
  std::vector<LineSettings> configured;    // every Configure, in order
  std::map<uint32_t, uint8_t> flash;       // bytes of accepted 0x84 / 0x89 frames

  std::vector<SentFrame> Frames(uint8_t command) const;
  std::vector<uint8_t> DefaultReply(const SentFrame& f) const;

  // Driver side.
  void Written(const uint8_t* data, size_t n);
  size_t Read(uint8_t* dest, size_t max);
  bool WaitReadable(std::chrono::microseconds bound);
  void PurgeInput();

  LineSettings current;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<uint8_t> rx_;
  std::vector<uint8_t> partial_;
};

// A session of the fake's kind as the connect stage leaves it: its link
// (and flash eraser) open on the fake, monitorRunning as given. `view`
// receives the lamp, progress and restart calls; `monitorImage` replaces the
// kind's carried image.
class FakeSession {
 public:
  explicit FakeSession(FakeTarget& fake, bool monitor = true, LoadView* view = nullptr,
                       std::shared_ptr<const std::string> monitorImage = nullptr);

  StopRequest stop;
  LoadPass session;
};

// Writes a text file under the test's temporary directory; returns its path.
std::string WriteTempFile(const std::string& name, const std::string& text);

// S3 records of `size` bytes each from `start`, `count` of them, as lines;
// the data byte at address a is uint8_t(a * 7 + 3).
std::string S3Lines(uint32_t start, int size, int count);
uint8_t PatternByte(uint32_t address);
// One S-record line with a valid checksum.
std::string RecordLine(char type, uint32_t address, const std::vector<uint8_t>& data);

}  // namespace vadra::testing
