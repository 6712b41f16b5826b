#pragma once
// The target tables: what the register set-up writes for the session's
// kind. Zero and false when made; ResetTargetTables empties them and takes
// the kind, ApplyTargetProfile fills them from the kind's row.
#include <cstdint>

#include "vadra/kinds/register_profile.h"

namespace vadra {

// The layout code of the register block whose windows and byte registers
// the set-up writes; 0 until a profile is applied.
inline constexpr int32_t kRegisterLayout330 = 330;

// Slot s (0..7, at 0x1F00 + 8s) is written from deviceSlotTable entry
// kSlotEntry[s]; entries 1, 2 and 5 are never written.
inline constexpr uint8_t kSlotEntry[8] = {0, 3, 4, 6, 7, 8, 9, 10};

struct TargetTables {
  int16_t targetKind = 0;
  int32_t registerLayout = 0;
  uint32_t registerBase = 0;
  uint32_t scratchAddress = 0;
  WindowEntry windowTable[4];
  ByteRegisterEntry byteRegisterTable[8];  // at registerBase + 0x11 + 2n
  bool deviceTablesEnabled = false;
  DeviceWordEntry deviceWordTable[4];      // at 0x1E30 + 2n
  DeviceSlotEntry deviceSlotTable[11];     // see kSlotEntry

  // Empties the windows, slots, byte-register flags and scratchAddress, and
  // takes `selectedKind` as targetKind. The layout, base, device-table flag
  // and device words are left as they are.
  void ResetTargetTables(int16_t selectedKind);

  // Fills the tables for targetKind. A kind without a register profile (9)
  // leaves them as ResetTargetTables left them.
  void ApplyTargetProfile();
};

}  // namespace vadra
