#pragma once
// --port auto: the one port where a board answers the kind's wake-up.
#include <string>
#include <vector>

#include "exit_codes.h"
#include "vadra/app/load_choice.h"
#include "vadra/base/result.h"

namespace vadra::cli {

// The ports --port auto asks: the serial devices present, and every COMn
// whose $VADRA_COMn is set; one name per device.
std::vector<std::string> AutoPortCandidates();

// "COM1 (/dev/pts/5)" for a COM name that $VADRA_COMn leads elsewhere.
std::string Shown(const std::string& port);

// Wakes the board on every candidate at once, as the connect stage does and
// no further, with `choice`'s kind and driver. The one port that answered;
// kExitNoConnection when none did, kExitUsage (naming them) when several
// did. With `verbose` the ports that could not be opened are said on stderr.
Result<std::string, ExitCode> FindAutoPort(const LoadChoice& choice, const std::vector<std::string>& candidates,
                                           bool verbose);

}  // namespace vadra::cli
