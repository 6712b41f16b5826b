#pragma once
// How a ROM file is to be read: S-records, Intel HEX, a raw binary image at
// a base address, or an ELF file's loadable segments. By default the file's
// first bytes say which.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vadra {

enum class RomFormat { kAuto, kSRecords, kIntelHex, kBinary, kElf };

struct RomInput {
  RomFormat format = RomFormat::kAuto;
  // Where a binary file's first byte goes; binary files need it, the other
  // formats carry their own addresses and refuse it.
  std::optional<std::uint32_t> base;
};

// The format a ROM file's content shows: the ELF magic 7F 'E' 'L' 'F'; text
// whose first non-blank character is ':' (Intel HEX) or 'S' and a digit
// (S-records); anything else is binary. A file with nothing but blanks in it
// counts as S-records, as it always did, so that it is refused as holding no
// data rather than asked for a base address.
RomFormat RecogniseRomFormat(std::string_view content);

// The same for a file on disk, from its first bytes; nullopt when it cannot
// be read (the check that reads it whole says why).
std::optional<RomFormat> RecogniseRomFile(const char* path);

// "S-records", "Intel HEX", "binary", "ELF" ("auto" for kAuto).
const char* RomFormatName(RomFormat format);

// The command line's names: auto, srec, ihex, binary, elf.
std::optional<RomFormat> ParseRomFormatOption(std::string_view name);

// False in a build without the ELF reader (no libelf): an ELF file is then
// refused with "ELF ROM files are not supported in this build".
bool ElfRomFilesSupported();

}  // namespace vadra
