#pragma once
// The register set-up of kinds 1 to 8 is made partly by stub calls, which the
// boot firmware never answers, and the registers cannot be read back. A call
// lost on the line leaves a register unset, and that shows only later, as a
// monitor download whose blocks go unanswered. A download that fails so on a
// line that has lost frames is therefore not given up at once: the connect
// (and with it the set-up) is made again from the wake-up, and the download
// after it.
#include "vadra/load/load_pass.h"
#include "vadra/load/load_results.h"

namespace vadra {

// What the operator is told before the set-up is made again.
inline constexpr const char* kSetUpAgainText =
    "Monitor download failed on a line that lost frames: the register set-up is made again from the wake-up";

// True when `failed`, a failed download, may be owed to a set-up lost on the
// line: the kind's connect makes a set-up, a block failed, the line has lost
// or had refused frames since the connect began (the link's repeated frames,
// the pass's resends), and the boot firmware still answers a ping (a board
// that has gone is not woken again).
bool SetUpMayBeLost(LoadPass& pass, const DownloadResult& failed);

// DownloadMonitor; where it fails and SetUpMayBeLost says so, the connect
// from the wake-up and the download again, up to options.retries times. A
// repeated connect that finds no boot firmware gives back the download's
// failure as it was.
DownloadResult DownloadSettingUpAgain(LoadPass& pass);

}  // namespace vadra
