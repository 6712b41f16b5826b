#include "frame_intake.h"

namespace vadra::sim {

namespace {

constexpr uint8_t kPing = 0x05;

// A frame whose bytes stop coming for this long is abandoned, so that a lost
// byte costs one frame and not the frames after it.
constexpr auto kFrameGap = std::chrono::milliseconds(200);
// The loader's own monitor gives a frame up sooner, and swallows what follows
// a broken frame until the line has been quiet that long (docs/board.md).
constexpr auto kOurMonitorFrameGap = std::chrono::milliseconds(120);

}  // namespace

bool FrameIntake::ModelsOurMonitor() const {
  // Kinds 1 to 8 download the loader's own monitor; a strict board plays a
  // board's own one.
  return board_.state.phase == BoardPhase::Monitor && board_.options.kind >= 1 && board_.options.kind <= 8 &&
         !monitor_.Strict();
}

void FrameIntake::Byte(uint8_t byte, bool framingError, Clock::time_point arrived) {
  BoardState& st = board_.state;
  const auto now = arrived == Clock::time_point{} ? Clock::now() : arrived;
  const auto gap = ModelsOurMonitor() ? std::chrono::duration_cast<Clock::duration>(kOurMonitorFrameGap)
                                      : std::chrono::duration_cast<Clock::duration>(kFrameGap);
  if (swallowing_) {
    const bool quietBefore = now - lastByte_ > gap;
    lastByte_ = now;
    if (!quietBefore) return;
    swallowing_ = false;
  }
  if (reader_.InFrame() && now - lastByte_ > gap) {
    reader_.Reset();
    ++st.framesDropped;
    board_.Log("frame abandoned: no byte for %lld ms",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - lastByte_).count()));
  }
  lastByte_ = now;
  if (!reader_.InFrame() && byte == facts::kStx && ++framesStarted_ == board_.options.lostStartOfFrame) {
    board_.Log("STX of frame start %u lost (fault)", framesStarted_);
    return;
  }
  switch (reader_.Feed(byte, framingError)) {
    case FrameReader::Step::Idle:
      IdleByte(byte);
      return;
    case FrameReader::Step::Taken:
      return;
    case FrameReader::Step::Dropped:
      ++st.framesDropped;
      board_.Log("frame dropped (bad second byte, checksum or end byte)");
      // Ours does not hunt through what follows for STX or a ping.
      swallowing_ = ModelsOurMonitor();
      return;
    case FrameReader::Step::Complete:
      Frame();
      return;
  }
}

void FrameIntake::IdleByte(uint8_t byte) {
  if (byte == kPing) {
    if (monitor_.Strict() && !monitor_.Erasing()) {
      board_.Log("ping not answered (strict monitor)");
      return;
    }
    ++board_.state.pingsAnswered;
    board_.SendAck();
    return;
  }
  firmware_.IdleByte(byte);
}

void FrameIntake::Frame() {
  BoardState& st = board_.state;
  const BoardOptions& opt = board_.options;
  const uint32_t number = ++st.framesHandled;
  if (opt.lostFrames.count(number) != 0) {
    board_.Log("frame %u lost on the way in (fault)", number);
    return;
  }
  board_.answerFault = opt.answerLostFrames.count(number) != 0   ? AnswerFault::kLost
                       : opt.lateAnswerFrames.count(number) != 0 ? AnswerFault::kLate
                                                                 : AnswerFault::kNone;
  if (!board_.lenient && st.format.parity == Parity::None)
    board_.peerParity = reader_.SawParityBit() ? Parity::Odd : Parity::None;
  const uint8_t cmd = reader_.Command();
  const std::vector<uint8_t>& p = reader_.Payload();

  const uint32_t draw = static_cast<uint32_t>(rng_());  // one draw per frame keeps a seed's faults fixed
  const bool nak = opt.nakFrames.count(number) != 0 ||
                   (opt.nakRate > 0 && static_cast<double>(draw) < opt.nakRate * 4294967296.0);
  if (nak) {
    board_.Log("frame %u (0x%02X): NAK by fault", number, cmd);
    board_.SendNak();
  } else if (monitor_.Erasing()) {
    monitor_.ErasingCommand(cmd);
  } else if (st.phase == BoardPhase::Boot) {
    firmware_.Command(cmd, p);
  } else {
    monitor_.Command(cmd, p);
  }
  board_.answerFault = AnswerFault::kNone;  // a frame without an answer passes it on to nothing

  if (opt.silentAfterFrames != 0 && st.framesHandled >= opt.silentAfterFrames && st.phase != BoardPhase::Crashed)
    board_.Crash("falls silent after %u frames (fault)", st.framesHandled);
}

}  // namespace vadra::sim
