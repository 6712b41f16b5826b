#pragma once
#include <cstdint>

namespace vadra {

// Writes the monitor image of targetKind into target RAM, runs it, and moves
// both ends of the line to the monitor's rate. 1: monitorRunning was already
// set and nothing was sent; 0: the monitor runs; -103: RunAt failed; -104: the
// image text holds something other than a record; -105: a block write failed.
int DownloadMonitor();

// Blocks are written once they hold more than this many bytes.
inline constexpr uint32_t kBlockThreshold = 220;

}  // namespace vadra
