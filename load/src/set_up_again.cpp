#include "vadra/load/set_up_again.h"

#include "vadra/load/monitor_download.h"
#include "vadra/protocol/connect.h"

namespace vadra {

bool SetUpMayBeLost(LoadPass& pass, const DownloadResult& failed) {
  // A set-up that misses a register leaves the monitor's RAM unselected, and
  // the block writes are what meet that.
  if (failed.ok() || failed != LoadError::kBlockFailed || !pass.board.row.registerSetUp) return false;
  if (!pass.board.link || pass.board.stop.Requested()) return false;
  MonitorLink& link = *pass.board.link;
  if (link.port.LineLost()) return false;
  // On a line that lost nothing the set-up went as sent, and a repeat would
  // only send the same again.
  if (pass.resends == 0 && link.repeatedFrames == 0) return false;
  return PingRetry(link);
}

DownloadResult DownloadSettingUpAgain(LoadPass& pass) {
  DownloadResult d = DownloadMonitor(pass);
  for (int again = 0; !d.ok() && again < pass.options.retries && SetUpMayBeLost(pass, d); ++again) {
    pass.ShowNote(kSetUpAgainText);
    ++pass.resends;
    // A board that failed the download still runs its boot firmware: the
    // break and the wake-up reach it as at the first connect.
    if (ConnectTarget(pass.board) != Found::kBootFirmware) return d;
    d = DownloadMonitor(pass);
  }
  return d;
}

}  // namespace vadra
