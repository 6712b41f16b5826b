#pragma once
// State shared by monitor download and ROM programming.
#include <cstdint>
#include <string>

namespace vadra {

inline constexpr uint32_t kTransferBufferSize = 32768;

// The block being written, assembled from its first byte.
extern uint8_t transferBuffer[kTransferBufferSize];
// Records or blocks handled in the current pass: the progress bar's position.
extern int32_t progressCount;

// Why the last DownloadMonitor, EraseFlash or ProgramRomFile failed, in a few
// words ("block at 0x000800: no answer", "line 57: checksum mismatch");
// empty after a success.
const std::string& LoadStageReason();

}  // namespace vadra
