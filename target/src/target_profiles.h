#pragma once
// The per-kind register profiles, one row per target kind.
#include <array>
#include <cstdint>

#include "vadra/target/target_tables.h"

namespace vadra {

// In every column an entry whose `enabled` is false is not part of the
// profile: ApplyTargetProfile leaves that table entry as it stands.
struct KindProfile {
  int16_t kind;
  WindowEntry window1;
  WindowEntry window2;
  bool byteRegisters;  // the byte-register values below, entry 3 excepted
  std::array<DeviceWordEntry, 4> deviceWords;
  std::array<DeviceSlotEntry, 4> slots;  // deviceSlotTable entries 0, 3, 9, 10 (slots 0, 1, 6, 7)
};

// The row for `kind`, or nullptr when the kind has no profile (9).
const KindProfile* FindKindProfile(int kind);

}  // namespace vadra
