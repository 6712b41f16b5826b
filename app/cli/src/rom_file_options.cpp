/*
 * Turns the command line's text options into the settings a ROM file is read with.
 * RomFileOptionsOf fills format and range, then accepts a base only after AddressOf has parsed it
 * and the file has proved to be binary.
 */
#include "rom_file_options.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "vadra/app/flash_range.h"

namespace vadra::cli {
namespace {

// --base: hex with 0x, or decimal, up to 0xFFFFFFFF.
std::optional<uint32_t> AddressOf(std::string_view digits) {
  int radix = 10;
  // A bare "0x" is too short for this test, so it is parsed as decimal and refused at the "x".
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    radix = 16;
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, radix);
  // The whole text must be used up: "0x8000" gives 32768, while "0x800G" stops early and is
  // refused.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > 0xFFFFFFFFu) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

Result<RomFileOptions, ExitCode> RomFileOptionsOf(const CliOptions& options) {
  RomFileOptions rom;
  rom.input.format = ParseRomFormatOption(options.romFormat).value_or(RomFormat::kAuto);
  if (!options.flashRange.empty()) {
    std::string unused;
    rom.flashRange = ParseFlashRange(options.flashRange, unused);  // CLI11 has refused a malformed one
  }
  // Without a base the file's content need not be examined here.
  if (options.romBase.empty()) return rom;
  const std::optional<uint32_t> base = AddressOf(options.romBase);
  if (!base) {
    return Fail(kExitUsage,
                "--base wants an address (hex with 0x, or decimal) up to 0xFFFFFFFF, not \"" + options.romBase + "\"");
  }
  // Only the automatic format looks into the file; content that is not recognised counts as
  // binary, so a base is accepted for it.
  const RomFormat read = rom.input.format == RomFormat::kAuto
                             ? RecogniseRomFile(options.rom.c_str()).value_or(RomFormat::kBinary)
                             : rom.input.format;
  if (read != RomFormat::kBinary) return Fail(kExitUsage, "--base applies only to a binary ROM file");
  rom.input.base = *base;
  return rom;
}

}  // namespace vadra::cli
