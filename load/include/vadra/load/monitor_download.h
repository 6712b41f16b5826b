#pragma once
#include <cstdint>

#include "vadra/load/load_results.h"
#include "vadra/load/load_pass.h"

namespace vadra {

// Writes the session's monitor image into target RAM, runs it, and moves
// both ends of the line to the monitor's rate.
DownloadResult DownloadMonitor(LoadPass& session);

}  // namespace vadra
