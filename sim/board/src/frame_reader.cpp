/*
 * Takes the line's bytes one at a time through a state for each part of a frame, adding up the
 * checksum on the way. A failed check returns to WaitStx and loses the frame. Command and payload
 * belong to a whole frame only once Feed returns Complete.
 */
#include "frame_reader.h"

namespace vadra::sim {

namespace {
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
}  // namespace

FrameReader::Step FrameReader::Feed(uint8_t byte, bool framingError) {
  switch (state_) {
    case State::WaitStx:
      if (byte != kStx) return Step::Idle;
      pendingStxError_ = framingError;
      state_ = State::WaitZero;
      return Step::Taken;
    case State::WaitZero:
      if (byte != 0x00) {
        // The bad byte is not tried as a new STX: after 02 02, a following 00 is Idle.
        state_ = State::WaitStx;
        return Step::Dropped;
      }
      state_ = State::Command;
      return Step::Taken;
    case State::Command:
      command_ = byte;
      sum_ = byte;
      state_ = State::Length;
      return Step::Taken;
    case State::Length:
      length_ = byte;
      sum_ = static_cast<uint8_t>(sum_ + byte);
      payload_.clear();
      // Without this, an empty payload would take the checksum as data and miss its end.
      state_ = length_ == 0 ? State::Sum : State::Payload;
      return Step::Taken;
    case State::Payload:
      payload_.push_back(byte);
      sum_ = static_cast<uint8_t>(sum_ + byte);
      if (payload_.size() == length_) state_ = State::Sum;
      return Step::Taken;
    case State::Sum:
      if (byte != sum_) {
        state_ = State::WaitStx;
        return Step::Dropped;
      }
      state_ = State::Etx;
      return Step::Taken;
    case State::Etx:
      state_ = State::WaitStx;
      if (byte != kEtx) return Step::Dropped;
      stxFramingError_ = pendingStxError_;
      return Step::Complete;
  }
  return Step::Idle;
}

}  // namespace vadra::sim
