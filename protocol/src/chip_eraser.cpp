#include "vadra/protocol/chip_eraser.h"

namespace vadra {

namespace {

constexpr uint16_t kStatusReadTenths = 300;
// Silence this long after an early reply makes the eraser look at the monitor.
constexpr uint16_t kProbeAfterTenths = 100;
// A reply to the probe, and a byte right behind it, come within this.
constexpr uint16_t kProbeReplyTenths = 5;

// What the status wait found.
enum class EraseStatus : uint8_t {
  kErased,  // ACK
  kRefused,  // NAK
  kOther,   // another byte
  kNone,    // nothing came
  kLost,    // nothing came, and the idle monitor answered a ping at once
};

// A status byte was read (or told by a ping's answer).
bool StatusRead(EraseStatus s) { return s == EraseStatus::kErased || s == EraseStatus::kRefused || s == EraseStatus::kOther; }

EraseStatus StatusOf(uint8_t b) {
  return b == kAck ? EraseStatus::kErased : b == kNak ? EraseStatus::kRefused : EraseStatus::kOther;
}

// The status an ACK or NAK stands for.
EraseStatus StatusOfAnswer(Answer answer) { return answer == Answer::kAck ? EraseStatus::kErased : EraseStatus::kRefused; }

Result<void, ProtocolError> ResultOf(EraseStatus s) {
  switch (s) {
    case EraseStatus::kErased: return {};
    case EraseStatus::kRefused: return Fail(ProtocolError::kEraseRefused, "the target reported the erase failed (NAK)");
    case EraseStatus::kOther: return Fail(ProtocolError::kUnexpectedEraseStatus, "unexpected erase status from the target");
    case EraseStatus::kLost:
      return Fail(ProtocolError::kEraseStatusLost, "the erase status was lost on the line (the monitor answers)");
    case EraseStatus::kNone: break;
  }
  return Fail(ProtocolError::kNoEraseStatus, "no erase status from the target");
}

constexpr int kStatusAttempts = 20;

// One ping after a read that found no status: its answer and whether a
// byte came right behind it.
struct PingAfterSilence {
  Answer answer = Answer::kNone;
  bool byteBehind = false;
};

PingAfterSilence PingTheMonitor(MonitorLink& l) {
  PingAfterSilence p;
  p.answer = Ping(l, kProbeReplyTenths);
  if (p.answer == Answer::kNone) return p;
  l.SetReceiveDeadline(kProbeReplyTenths);
  uint8_t got = 0;
  p.byteBehind = ReadBytes(l, &got, 1) > 0;
  return p;
}

// The status read of a monitor that sends nothing but its status byte, in
// the full 20 reads of 30 s; a ping only after they all found nothing.
EraseStatus QuietStatusWait(MonitorLink& l) {
  uint8_t got = 0;
  l.SetReceiveDeadline(kStatusReadTenths);
  for (int i = 0; i < kStatusAttempts && !l.stop().Requested(); ++i) {
    if (ReadBytes(l, &got, 1) > 0) return StatusOf(got);
  }
  if (l.stop().Requested()) return EraseStatus::kNone;
  const PingAfterSilence p = PingTheMonitor(l);
  if (p.answer == Answer::kNone) return EraseStatus::kNone;
  // A byte right behind the answer: the status came just now, first.
  return p.byteBehind ? StatusOfAnswer(p.answer) : EraseStatus::kLost;
}

}  // namespace

Result<void, ProtocolError> ChipEraser::Erase(const TargetKindRow& row, StatusWait wait) {
  MonitorLink& l = *link;
  // A frame of its own: the link's frameBuffer keeps the last command.
  uint8_t frame[6] = {0, 0, 0x8F, 0, 0, 0};
  SendFrame(l, frame);

  // The first ACK comes before the chip erase starts; whether it came
  // changes nothing below, the status byte decides.
  Answer r = WaitAck(l, row.eraseFirstAckTenths);
  for (int i = 0; i < 6 && r == Answer::kNone && !l.stop().Requested(); ++i) {
    l.stop().PauseMs(100);
    r = WaitAck(l, 5);
  }
  const bool earlyReply = r != Answer::kNone;
  if (wait == StatusWait::kQuiet) {
    const EraseStatus status = QuietStatusWait(l);
    l.SetReceiveDeadline(10);
    return ResultOf(status);
  }

  // The monitor sends one status byte once the chip is blank, which takes
  // far longer than any other reply: 30 s per read, whatever deadline the
  // link had before. Every kind waits this long; a board that takes seconds
  // to erase must not be reported failed for it.
  EraseStatus result = EraseStatus::kNone;
  bool pingPending = false;  // a probe's answer is still to come
  uint8_t got = 0;
  for (int i = 0; i < kStatusAttempts && !l.stop().Requested(); ++i) {
    const bool probeTurn = earlyReply && i == 0;
    l.SetReceiveDeadline(probeTurn ? kProbeAfterTenths : kStatusReadTenths);
    if (ReadBytes(l, &got, 1) > 0) {
      result = StatusOf(got);
      break;
    }
    if (!probeTurn) {
      if (pingPending) continue;
      // A whole read without the status: a monitor still erasing holds a
      // ping and answers it after the status; one that answers it at once
      // has sent its status already, and the line lost it.
      const PingAfterSilence p = PingTheMonitor(l);
      if (p.answer == Answer::kNone) {
        pingPending = true;
        continue;
      }
      // A byte right behind the answer: the status came just now, first.
      result = p.byteBehind ? StatusOfAnswer(p.answer) : EraseStatus::kLost;
      break;
    }
    // Silence after the reply: either the chip is still erasing, or the
    // first ACK was lost and the reply taken for it was the status of a
    // quick erase. One ping tells them apart: an idle monitor answers it at
    // once; a busy one holds it in its receive FIFO (its four bytes fit)
    // and answers it after the status byte.
    const PingAfterSilence p = PingTheMonitor(l);
    if (p.answer == Answer::kNone) {
      pingPending = true;
      continue;
    }
    // A byte behind the answer: that was the status, with the ping's answer
    // right behind it. None: the monitor was idle, the early reply the status.
    result = StatusOfAnswer(p.byteBehind ? p.answer : r);
    break;
  }
  if (pingPending && StatusRead(result)) {
    // Its answer follows the status; it must not be taken for the next
    // frame's.
    static_cast<void>(WaitAck(l, kProbeReplyTenths));
  }
  l.SetReceiveDeadline(10);
  return ResultOf(result);
}

}  // namespace vadra
