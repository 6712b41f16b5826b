#pragma once
// Whether a ROM file can be programmed into a kind's flash as it stands:
// read and checked by the kind's path, then every data byte inside the
// flash window where one is known (the chip's of kinds 1 to 8, and the one
// the operator gave for any kind), and no address given two different values
// (NOR flash can only clear bits, so the second write would leave a wrong
// byte or be refused after the erase).
#include <optional>

#include "vadra/rom/rom_check.h"
#include "vadra/kinds/target_kinds.h"

namespace vadra {

// CheckRomFile by the row's path, then the fit. `flashRange` is the flash
// window the operator gave (--flash-range, VADRA_FLASH_RANGE), or none. A
// misfit fails the check naming the first offending line, its addresses and
// the window it left.
RomCheck CheckRomFileFor(const char* path, const TargetKindRow& row, const std::optional<AddressWindow>& flashRange);
// The same for a file read as `input` says (its format, a binary's base).
RomCheck CheckRomFileFor(const char* path, const TargetKindRow& row, const RomInput& input,
                         const std::optional<AddressWindow>& flashRange);

// The fit alone, on a check that passed; false with `check.error` set.
bool CheckRomFits(RomCheck& check, const TargetKindRow& row, const std::optional<AddressWindow>& flashRange);

}  // namespace vadra
