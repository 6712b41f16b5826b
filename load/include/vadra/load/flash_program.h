#pragma once
// Flash erase, ROM programming and restart, through the running monitor.
#include <cstdint>

#include "vadra/load/load_results.h"
#include "vadra/rom/rom_image.h"
#include "vadra/load/load_pass.h"

namespace vadra {

// Erases the flash the way the kind's row says.
EraseResult EraseFlash(LoadPass& session);

// The first `length` bytes of the transfer buffer to `address` with the
// kind's programming command. 0, or -1 when a frame stayed unanswered or the
// target answered NAK (the bytes did not program). A length of 0 sends
// nothing and gives 0.
int WriteBlock(LoadPass& session, uint32_t address, uint16_t length);

// Programs a ROM image that passed its check (CheckRomFile): the record path
// joins its records into blocks, the flat path sends its 128-byte blocks.
ProgramResult ProgramRomFile(LoadPass& session, const RomImage& rom);

// Makes the target jump to its firmware. False when there is no link.
bool RestartReceiver(LoadPass& session);

}  // namespace vadra
