#include "stage_left_running.h"

#include <chrono>
#include <optional>
#include <vector>

#include "fast_frame.h"
#include "vadra/link/deadline.h"

namespace vadra {

namespace {

constexpr int32_t kMonitorRate = 38400;
constexpr int32_t kFastRate = 57600;
// Beyond the wire time: the stage's own time to answer, in tenths.
constexpr int kAnswerAllowanceTenths = 5;
constexpr int kLeaveSendings = 3;
constexpr std::chrono::milliseconds kPoll{10};

// The wire time of `bytes` at `baud` and the stage's time to answer, in tenths.
uint16_t AnswerTenths(size_t bytes, int32_t baud) {
  const size_t wireMs = (10 * bytes * 1000 + size_t(baud) - 1) / size_t(baud);
  return static_cast<uint16_t>((wireMs + 99) / 100 + kAnswerAllowanceTenths);
}

// Reads the stage's frames for `tenths`; `take` returns true once it has
// what it waits for.
template <typename Take>
bool ReadFrames(MonitorLink& link, StreamFrameReader& reader, uint16_t tenths, Take take) {
  Deadline wait(&link.stop());
  wait.Start(tenths);
  uint8_t buffer[256];
  for (;;) {
    while (auto f = reader.Next()) {
      if (take(*f)) return true;
    }
    if (wait.Expired() || link.stop().Requested()) return false;
    link.port.WaitPortReadable(kPoll);
    for (uint16_t n; (n = link.port.ReadAvailable(buffer, sizeof buffer)) > 0;) reader.Feed(buffer, n);
  }
}

// The number the stage expects next. Two probes 128 apart: whatever that
// number is, one of them is it or lies ahead of it, and a probe ahead gets
// N with the number. The stage takes one behind it for a frame it executed
// and answers it again as then, so an A to the first says nothing; an A to
// the second, with no N, says the second was the one expected.
std::optional<uint8_t> FindExpected(MonitorLink& link, int32_t baud) {
  constexpr uint8_t kFirst = 0, kSecond = 128;
  SetLocalBaud(link, baud);
  (void)link.port.PurgeInput();
  // The filler ends any frame the stage's hunt holds open since the cut.
  std::vector<uint8_t> bytes(kMaxStreamFrame, 0x00);
  for (uint8_t seq : {kFirst, kSecond}) {
    const std::vector<uint8_t> q = EncodeStreamFrame(seq, kStreamQuery, nullptr, 0);
    bytes.insert(bytes.end(), q.begin(), q.end());
  }
  if (!link.port.WriteBytes(bytes.data(), static_cast<uint16_t>(bytes.size()))) return std::nullopt;
  StreamFrameReader reader(kLongestStageAnswer);
  std::optional<uint8_t> expected;
  ReadFrames(link, reader, AnswerTenths(bytes.size(), baud), [&](const StreamFrame& f) {
    if (f.cmd == kStreamNak) {
      expected = f.seq;
      return true;
    }
    if (f.cmd != kStreamAck || f.seq != kSecond) return false;
    expected = static_cast<uint8_t>(kSecond + 1);
    return true;
  });
  return expected;
}

}  // namespace

bool ReturnStageLeftRunning(MonitorLink& link) {
  std::optional<uint8_t> expected;
  int32_t rate = 0;
  for (int32_t baud : {kFastRate, kMonitorRate}) {
    if (link.stop().Requested()) break;
    if ((expected = FindExpected(link, baud))) {
      rate = baud;
      break;
    }
  }
  if (!expected) {
    SetLocalBaud(link, kMonitorRate);
    return false;
  }
  // The stage answers X before it leaves; a sending after the one it took
  // reaches the monitor instead, which drops it as noise.
  const std::vector<uint8_t> x = EncodeStreamFrame(*expected, kStreamLeave, nullptr, 0);
  StreamFrameReader reader(kLongestStageAnswer);
  for (int sending = 0; sending < kLeaveSendings && !link.stop().Requested(); ++sending) {
    if (!link.port.WriteBytes(x.data(), static_cast<uint16_t>(x.size()))) break;
    if (ReadFrames(link, reader, AnswerTenths(x.size(), rate),
                   [&](const StreamFrame& f) { return f.cmd == kStreamAck && f.seq == *expected; })) {
      break;
    }
  }
  SetLocalBaud(link, kMonitorRate);
  return true;
}

}  // namespace vadra
