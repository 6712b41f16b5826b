#pragma once
// The register set-up of kinds 1 to 8, talking to the boot firmware with
// write-memory (0x81) and run (0x82) only. 8- and 32-bit registers are
// written directly; a 16-bit register needs one word-wide bus cycle, so it is
// written by an 18-byte code stub placed in RAM and run there.
#include <cstdint>

#include "vadra/protocol/monitor_link.h"
#include "vadra/protocol/board_link.h"

namespace vadra {

inline constexpr uint32_t kStubSize = 18;

// The stub as it goes to `stubAddress` (nine words, host order):
//   +0  value               the word to store
//   +2  207C hhhh llll      MOVEA.L #address,A0
//   +8  227C hhhh llll      MOVEA.L #stubAddress,A1
//  +14  3091                MOVE.W  (A1),(A0)
//  +16  4E75                RTS
// It is entered at stubAddress + 2.
void BuildRegisterStub(uint16_t out[9], uint32_t address, uint32_t stubAddress, uint16_t value);

// Writes the stub and runs it: 0, or WriteMemory's failure (the stub is then
// not run).
int WriteWordViaStub(MonitorLink& link, uint32_t address, uint32_t stubAddress, uint16_t value);
// Window n: rangeWord to registerBase + 8n + 0x40, then baseWord to + 0x44.
int WriteWindowPair(MonitorLink& link, uint8_t n, uint32_t baseWord, uint32_t rangeWord);
// Slot s at 0x1F00 + 8s: secondWord high, low, then firstWord high, low.
int WriteDeviceSlot(MonitorLink& link, uint8_t s, uint32_t firstWord, uint32_t secondWord);
// 0x1E30 + 2n := value.
int WriteDeviceWord(MonitorLink& link, uint8_t n, uint16_t value);
// One byte to `address` through the session's link; -1 when there is none.
int WriteTargetByte(BoardLink& board, uint32_t address, uint8_t value);

// The whole set-up for the session's kind from its target tables, on its
// link. Every write is made whatever the earlier ones gave.
void ProgramTargetRegisters(BoardLink& board);

}  // namespace vadra
