#pragma once
// The target tables: what the register set-up writes for the current target
// kind. Zero and false at program start; ResetTargetTables empties them and
// takes the kind, ApplyTargetProfile fills them for it.
#include <cstdint>

namespace vadra {

// An address window, written as a 32-bit pair. The upper 24 bits of
// baseWord are the first address; those of rangeWord the length less 256.
// The low bytes are control bits and go out as they are.
struct WindowEntry {
  uint32_t baseWord = 0;
  uint32_t rangeWord = 0;
  bool enabled = false;
};

struct ByteRegisterEntry {
  uint8_t value = 0;
  bool enabled = false;
};

struct DeviceWordEntry {
  uint16_t value = 0;
  bool enabled = false;
};

struct DeviceSlotEntry {
  uint32_t firstWord = 0;
  uint32_t secondWord = 0;
  bool enabled = false;
};

// The layout code of the register block whose windows and byte registers
// the set-up writes; 0 until a profile is applied.
inline constexpr int32_t kRegisterLayout330 = 330;

extern int16_t targetKind;
extern int32_t registerLayout;
extern uint32_t registerBase;
extern uint32_t scratchAddress;
extern WindowEntry windowTable[4];
extern ByteRegisterEntry byteRegisterTable[8];  // at registerBase + 0x11 + 2n
extern bool deviceTablesEnabled;
extern DeviceWordEntry deviceWordTable[4];      // at 0x1E30 + 2n
extern DeviceSlotEntry deviceSlotTable[11];     // see kSlotEntry

// Slot s (0..7, at 0x1F00 + 8s) is written from deviceSlotTable entry
// kSlotEntry[s]; entries 1, 2 and 5 are never written.
inline constexpr uint8_t kSlotEntry[8] = {0, 3, 4, 6, 7, 8, 9, 10};

// Empties the windows, slots, byte-register flags and scratchAddress, and
// copies selectedKind into targetKind. The layout, base, device-table flag
// and device words are left as they are.
void ResetTargetTables();

// Fills the tables for targetKind. Kind 9 (and any kind without a profile)
// leaves them as ResetTargetTables left them.
void ApplyTargetProfile();

}  // namespace vadra
