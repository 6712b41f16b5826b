#pragma once
// The line to the board's first stage: one stream frame at a time, sent
// again under the same number while no answer comes. The stage answers the
// frame it expects and, again, the one before it (whose answer was lost);
// another number gets N with the one it expects.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "fast_frame.h"
#include "vadra/protocol/monitor_link.h"

namespace vadra {

// The first stage's commands; its answers are A, C (with the CRC) and F.
inline constexpr uint8_t kFirstStageWrite = 'W';  // address (4), data (1 to kFirstStageMostData)
inline constexpr uint8_t kFirstStageGo = 'G';     // address (4)
inline constexpr size_t kFirstStageMostData = 1024;
// The smallest W the loader cuts a run into on a line that loses frames.
inline constexpr size_t kFirstStageLeastData = 64;

class FirstStageLine {
 public:
  explicit FirstStageLine(MonitorLink& link) : link_(link) {}

  // Sends `cmd` with the next number up to `sendings` times and returns its
  // answer (A, C or F); none when every sending went unanswered, on a stop
  // request or when the port is gone. `work` is what the stage needs beyond
  // the frame's wire time (a checksum of a long range).
  std::optional<StreamFrame> Call(uint8_t cmd, const std::vector<uint8_t>& payload, int sendings,
                                  std::chrono::milliseconds work = std::chrono::milliseconds(0));

  // Frames sent more than once since the line was made.
  uint32_t resentFrames = 0;

 private:
  bool Receive(std::chrono::steady_clock::time_point until);

  MonitorLink& link_;
  // The stage's answers carry at most a CRC.
  StreamFrameReader reader_{4};
  uint8_t seq_ = 0;
};

}  // namespace vadra
