#include "first_stage_line.h"

#include "stream_receive.h"

namespace vadra {

namespace {

using Clock = std::chrono::steady_clock;

// Beyond the wire time of a frame and its answer: the stage's own time, and
// more than the 0.1 s after which it gives up a frame whose bytes stopped,
// so that a sending again never lands in the rest of a broken one.
constexpr std::chrono::milliseconds kAnswerAllowance{250};
constexpr size_t kLongestAnswerBytes = kStreamHeaderBytes + 4 + kStreamCrcBytes;

bool Answers(uint8_t cmd) { return cmd == kStreamAck || cmd == kStreamChecksum || cmd == kStreamFailed; }

}  // namespace

bool FirstStageLine::Receive(Clock::time_point until) { return ReceiveStreamBytes(link_, reader_, until); }

std::optional<StreamFrame> FirstStageLine::Call(uint8_t cmd, const std::vector<uint8_t>& payload, int sendings,
                                                std::chrono::milliseconds work) {
  const int32_t baud = link_.settings.baudRate > 0 ? link_.settings.baudRate : 9600;
  for (int sending = 0; sending < sendings; ++sending) {
    if (sending > 0) ++resentFrames;
    const std::vector<uint8_t> frame = EncodeStreamFrame(seq_, cmd, payload.data(), payload.size());
    if (frame.empty() || !link_.port.WriteBytes(frame.data(), static_cast<uint16_t>(frame.size()))) {
      return std::nullopt;
    }
    const auto wire = std::chrono::duration<double>(double(frame.size() + kLongestAnswerBytes) * 10.0 / baud);
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(wire) + kAnswerAllowance + work;
    bool renumbered = false;
    while (!renumbered) {
      if (!Receive(until)) return std::nullopt;
      while (auto f = reader_.Next()) {
        if (f->cmd == kStreamNak) {
          // A probe may find the stage further on (probes before it were
          // taken and their answers lost): it goes on from the stage's number.
          if (cmd == kStreamQuery && f->seq != seq_) {
            seq_ = f->seq;
            renumbered = true;
            break;
          }
          continue;
        }
        if (f->seq != seq_ || !Answers(f->cmd)) continue;  // an answer repeated from before, or noise
        ++seq_;
        return f;
      }
      if (Clock::now() >= until) break;
    }
  }
  return std::nullopt;
}

}  // namespace vadra
