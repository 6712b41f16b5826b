#pragma once
// Our monitor brought in through the first stage (docs/fast-mode.md, "The
// first stage"): the stage goes in the boot firmware's frames at the boot
// rate and is called; it takes the monitor at 57600 in stream frames, gives
// the CRC-32 of each range, and enters the monitor once every range is
// proven, as the boot firmware's call would have.
#include <cstdint>

#include "vadra/load/load_pass.h"
#include "vadra/load/load_results.h"

namespace vadra {

enum class FirstStageTaken : uint8_t {
  kEntered,       // the monitor is in RAM, proven, and was entered: it listens at the boot rate
  kBootFirmware,  // the stage did not answer and the boot firmware does: the whole download may follow
};
using FirstStageResult = Result<FirstStageTaken, LoadError>;

// This pass's download takes the first stage: our carried monitor, the fast
// path wanted, and a first stage carried for the kind.
bool FirstStageWanted(const LoadPass& session);

// Writes and calls the stage, brings the monitor in and enters it. Leaves
// the line at the boot rate. Moves the progress bar over the whole
// download. A stage that answers at neither rate while the boot firmware
// does gives kBootFirmware (and path.firstStageNote says so); one that
// answers neither way, or a monitor that does not come in whole, fails.
FirstStageResult DownloadThroughFirstStage(LoadPass& session);

}  // namespace vadra
