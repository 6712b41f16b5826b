#pragma once
// The board's flash window as the operator gives it: "LO:HI", both ends
// included, each hex with 0x or decimal. The command line takes it as
// --flash-range, the windows from $VADRA_FLASH_RANGE; a ROM file's data
// outside it are refused before the port opens (LoadChoice::flashRange).
#include <optional>
#include <string>
#include <string_view>

#include "vadra/kinds/target_kinds.h"

namespace vadra {

inline constexpr const char kFlashRangeEnvVar[] = "VADRA_FLASH_RANGE";

// One address or count as an operator writes it: hex with 0x, or decimal,
// nothing around it. False for any other text.
bool ParseAddressText(std::string_view text, uint64_t& value);

// The window "LO:HI" names, LO <= HI and both within 32 bits; none, with
// the reason ("expected LO:HI, such as 0xC00000:0xC7FFFF"), for any other text.
std::optional<AddressWindow> ParseFlashRange(std::string_view text, std::string& reason);

// $VADRA_FLASH_RANGE: true with `range` empty when it is unset or empty,
// true with the window it names, or false with the reason, which names the
// variable ("VADRA_FLASH_RANGE: expected LO:HI, ...").
bool FlashRangeFromEnv(std::optional<AddressWindow>& range, std::string& reason);

}  // namespace vadra
