#pragma once
// Reads a range of the board's memory through the running monitor (0x80),
// for the command line's --read.
#include <cstdint>
#include <vector>

#include "vadra/load/load_pass.h"
#include "vadra/load/load_results.h"

namespace vadra {

// Fails kMonitorNotRunning, kReadRefused (the monitor answered NAK: nothing
// readable there) or kReadsUnanswered (five requests got no good answer, or
// a stop request).
using ReadResult = Result<void, LoadError>;

// Bytes each read asks for: even, as verify reads, within the monitor's 249.
inline constexpr uint32_t kReadChunk = 248;

// The reads `length` bytes from `address` take (the progress bar's range).
inline int32_t ReadCount(uint32_t length) { return static_cast<int32_t>((uint64_t{length} + kReadChunk - 1) / kReadChunk); }

// Appends the `length` bytes from `address` to `out` (what came before a
// failure stays there), showing the count of reads done as progress.
ReadResult ReadTargetMemory(LoadPass& session, uint32_t address, uint32_t length, std::vector<uint8_t>& out);

}  // namespace vadra
