#include "vadra/load/fast_mode.h"
#include "vadra/load/flash_program.h"

namespace vadra {
namespace {

// The first command's sendings again count among the pass's resends. The
// second's do not: a monitor busy erasing is silent to it on a clean line too.
EraseResult EraseWithTwoCommands(LoadPass& session, MonitorLink& link) {
  const uint32_t repeatsBefore = link.repeatedFrames;
  // A refused first command means the second is never sent.
  // An erase nobody confirmed is not taken as done.
  const Answer begun = BeginChipErase(link);
  session.resends += link.repeatedFrames - repeatsBefore;
  if (begun != Answer::kAck) return Fail(LoadError::kEraseStartFailed, "erase command 0x87 refused or unanswered");
  Answer r = EraseWholeChip(link);
  // A monitor that confirms its erase once the chip is blank may take longer
  // than the command's own waits: its reply is waited for as a status is.
  if (r == Answer::kNone) r = AwaitEraseReply(link);
  if (r != Answer::kAck) return Fail(LoadError::kChipEraseFailed, "erase command 0x8F refused or unanswered");
  return {};
}

EraseResult EraseAsTheRowSays(LoadPass& session, MonitorLink& link) {
  if (session.board.row.erase == EraseStyle::kTwoCommands) return EraseWithTwoCommands(session, link);
  if (!session.board.chipEraser) return Fail(LoadError::kEraseFailed, "no flash eraser");
  // A status the line lost or garbled leaves the erase unknown while the
  // monitor is there and idle: erasing again is harmless, within the retries.
  const auto wait = session.board.OurMonitor() ? ChipEraser::StatusWait::kProbing : ChipEraser::StatusWait::kQuiet;
  auto r = session.board.chipEraser->Erase(session.board.row, wait);
  const auto unknown = [&r] {
    return r == ProtocolError::kEraseStatusLost || r == ProtocolError::kUnexpectedEraseStatus;
  };
  for (int again = 0; unknown() && again < session.options.retries; ++again) {
    ++session.resends;
    r = session.board.chipEraser->Erase(session.board.row, wait);
  }
  if (!r) return Fail(LoadError::kEraseFailed, r.reason());
  return {};
}

}  // namespace

EraseResult EraseFlash(LoadPass& session) {
  if (!session.board.monitorRunning || !session.board.link) {
    return Fail(LoadError::kMonitorNotRunning, "the monitor is not running");
  }
  // With our own monitor the sectors are erased as programming reaches them.
  std::string reason;
  switch (StartFastMode(session, reason)) {
    case FastStart::kRunning:
      session.path.erase = LoadPath::Erase::kSectors;
      return {};
    case FastStart::kBoardLost: return Fail(LoadError::kEraseFailed, reason);
    case FastStart::kNotOffered: break;
  }
  MonitorLink& link = *session.board.link;
  (void)link.port.PurgeInput();
  // From here on the flash may change; only a confirmed erase says how.
  session.flash = {FlashState::Kind::kEraseFailed};
  session.path.erase = LoadPath::Erase::kChip;
  const EraseResult r = EraseAsTheRowSays(session, link);
  if (r.ok()) session.flash.kind = FlashState::Kind::kErased;
  return r;
}

}  // namespace vadra
