#pragma once
// Flash erase, ROM programming and restart, through the running monitor.
#include <cstdint>

namespace vadra {

// 0 erased; -100 monitor not running; -104 Erase failed; -105 command 0x87
// failed (kind 10); -106 command 0x8F failed (kind 10).
int EraseFlash();

// The first `length` bytes of transferBuffer to `address` with the kind's
// programming command (0x89 for kinds 9 and 10, 0x84 for the others). 0, or
// -1 when a frame stayed unanswered or the target answered NAK (the bytes did
// not program). A length of 0 sends nothing and gives 0.
int WriteBlock(uint32_t address, uint16_t length);

// Programs the ROM file: 0 programmed; 1 monitor not running; -1 a block write
// failed; -102 the file holds a faulty line (checksum, malformed record) or,
// for kind 8, its flat image did not load cleanly; -151 the file cannot be
// read. Kind 8 programs the flat image LoadFlatImage read before the call.
int ProgramRomFile(const char* path);

// Makes the target jump to its firmware. False when there is no link.
bool RestartReceiver();

// Where RestartReceiver sends the target: 0xC10020 for kind 9, 0xC05020 for
// kind 10, 0x400420 for every other kind.
uint32_t RestartAddress(int kind);

// The programming command of a kind: 0x89 for kinds 9 and 10, else 0x84.
uint8_t FlashWriteCommand(int kind);

}  // namespace vadra
