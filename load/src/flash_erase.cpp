#include "vadra/load/fast_mode.h"
#include "vadra/load/flash_program.h"

namespace vadra {
namespace {

EraseResult EraseAsTheRowSays(TargetSession& session, MonitorLink& link) {
  if (session.row.erase == EraseStyle::kTwoCommands) {
    // A refused first command means the second is never sent.
    if (BeginChipErase(link) < 0) return {EraseCode::kFirstCommandFailed, "erase command 0x87 refused or unanswered"};
    int r = EraseWholeChip(link);
    // A monitor that confirms its erase once the chip is blank may take longer
    // than the command's own waits: its reply is waited for as a status is.
    if (r == kEraseUnanswered) r = AwaitEraseReply(link) == 1 ? 0 : -1;
    if (r < 0) return {EraseCode::kSecondCommandFailed, "erase command 0x8F refused or unanswered"};
    return EraseCode::kErased;
  }
  if (!session.chipEraser) return {EraseCode::kEraseFailed, "no flash eraser"};
  // A status the line lost or garbled leaves the erase unknown while the
  // monitor is there and idle: erasing again is harmless, within the retries.
  const auto wait = session.OurMonitor() ? ChipEraser::StatusWait::kProbing : ChipEraser::StatusWait::kQuiet;
  int r = session.chipEraser->Erase(session.row, wait);
  for (int again = 0; (r == ChipEraser::kStatusLost || r == 65) && again < session.choice.retries; ++again) {
    ++session.resends;
    r = session.chipEraser->Erase(session.row, wait);
  }
  if (r != 0) {
    return {EraseCode::kEraseFailed, r == -1   ? "no erase status from the target"
                                     : r == 78 ? "the target reported the erase failed (NAK)"
                                     : r == ChipEraser::kStatusLost
                                         ? "the erase status was lost on the line (the monitor answers)"
                                         : "unexpected erase status from the target"};
  }
  return EraseCode::kErased;
}

}  // namespace

EraseResult EraseFlash(TargetSession& session) {
  if (!session.monitorRunning || !session.targetLink) {
    return {EraseCode::kMonitorNotRunning, "the monitor is not running"};
  }
  // With our own monitor the sectors are erased as programming reaches them.
  std::string reason;
  switch (StartFastMode(session, reason)) {
    case FastStart::kRunning: return {EraseCode::kErased};
    case FastStart::kBoardLost: return {EraseCode::kEraseFailed, reason};
    case FastStart::kNotOffered: break;
  }
  MonitorLink& link = *session.targetLink;
  (void)link.port.PurgeInput();
  // From here on the flash may change; only a confirmed erase says how.
  session.flash = {FlashState::Kind::kEraseFailed};
  const EraseResult r = EraseAsTheRowSays(session, link);
  if (r.code == EraseCode::kErased) session.flash.kind = FlashState::Kind::kErased;
  return r;
}

}  // namespace vadra
