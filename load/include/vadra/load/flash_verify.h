#pragma once
// Proof that the flash holds the ROM image: the written bytes are read back
// through the monitor (0x80) and compared. Bytes that differ where the flash
// can still take them (no bit has to go from 0 to 1) are programmed again and
// read again, within the session's resend budget (unless the choice says
// not to repair: then nothing is programmed).
#include <cstdint>
#include <vector>

#include "vadra/load/load_results.h"
#include "vadra/rom/rom_image.h"
#include "vadra/load/load_pass.h"

namespace vadra {

// Addresses first..last, inclusive.
struct FlashRange {
  uint32_t first = 0;
  uint32_t last = 0;
  bool operator==(const FlashRange&) const = default;
};

// The bytes programming sends for the image, as runs of consecutive
// addresses in address order: the record path's records (overlaps with the
// same data merged), the flat path's 128-byte blocks with their 0xFF fill.
struct ImageRun {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
};
std::vector<ImageRun> ImageRuns(const RomImage& rom);

// Reads back what ProgramRomFile wrote and compares it with the image.
// kVerified; kNotVerifiable when the monitor answers no read at all (nothing
// was compared); kDiffers with the ranges that still differ (also in
// session.flash); kNoAnswer when the monitor stopped answering part way.
VerifyResult VerifyFlash(LoadPass& session, const RomImage& rom);

}  // namespace vadra
