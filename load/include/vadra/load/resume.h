#pragma once
// A load cut off (Ctrl-C, a lost line, the PC's power) leaves our monitor
// running on the board: in its command loop at 38400, or in its fast stage
// at 57600. The next load of the board through our monitor's fast stage
// finds it there and goes on from what the flash holds: no register set-up,
// no monitor download, and the fast stage's checksums leave the sectors that
// already hold the file as they are.
#include "vadra/load/load_pass.h"
#include "vadra/protocol/connect.h"

namespace vadra {

// The pass's connect looks for our monitor left running: its erase is
// followed by programming, through our own monitor (the carried image of
// kinds 1 to 8), and fast mode is allowed. Any other pass is connected as
// ever, and a board's own monitor is sent nothing new.
bool ResumeSought(const LoadPass& pass);

// The pass's connect: ConnectTarget, looking for our monitor left running
// where ResumeSought. Found::kOurMonitorRunning leaves the board's monitor
// running at 38400, ready for the erase stage's offer question.
ConnectResult ConnectForLoad(LoadPass& pass);

}  // namespace vadra
