/*
 * Checks that a ROM file's data lies wholly inside a target kind's flash and that no byte is given
 * two different values. The first problem found ends the check and is written into the caller's
 * RomCheck. The file overloads run it only after the file itself has passed, so an earlier error
 * is kept.
 */
#include "vadra/image/rom_fit.h"

#include <cstdio>
#include <vector>

#include "load_text.h"

namespace vadra {
namespace {

using load_text::Hex;

// The check has refused data past 0xFFFFFFFF, so every address here fits.
std::string Address(uint64_t a) { return Hex(static_cast<uint32_t>(a)); }

std::string Range(uint64_t first, uint64_t last) { return Address(first) + ".." + Address(last); }

std::string Hex2(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

}  // namespace

bool CheckRomFits(RomCheck& check, const TargetKindRow& row) {
  // Summed in 64 bits because a flash may end at the top of the address space: 0xFFF80000 +
  // 0x80000 is 0x100000000, which 32 bits would wrap to 0.
  const uint64_t base = row.flashBase, end = uint64_t{row.flashBase} + row.flashSize;
  const RomImage& rom = check.image;
  // Which line first stored each flash byte (0: none), and its value.
  std::vector<int> owner(row.flashSize, 0);
  std::vector<uint8_t> value(row.flashSize, 0xFF);
  for (const RomRecord& r : rom.records) {
    // With no data, last would come out one below first.
    if (r.length == 0) continue;
    const uint64_t first = r.address, last = first + r.length - 1;
    if (first < base || last >= end) {
      check.ok = false;
      check.error = ErrorAtRecord(rom, r, "data at " + Range(first, last) + " lie outside the flash of target kind " +
                                              std::to_string(row.kind) + " (" + Range(base, end - 1) + ")");
      return false;
    }
    const uint8_t* data = rom.Data(r);
    for (uint32_t i = 0; i < r.length; ++i) {
      const size_t at = static_cast<size_t>(first - base) + i;
      // Repeating a byte with the same value is accepted: 0x12 then 0x12 passes, 0x12 then 0x34
      // fails.
      if (owner[at] != 0 && value[at] != data[i]) {
        check.ok = false;
        check.error = {r.line, Address(first + i) + " gets " + Hex2(data[i]) + " here but " + Hex2(value[at]) +
                                   " from line " + std::to_string(owner[at])};
        return false;
      }
      owner[at] = r.line;
      value[at] = data[i];
    }
  }
  return true;
}

RomCheck CheckRomFileFor(const char* path, const TargetKindRow& row) {
  RomCheck check = CheckRomFile(path, row.romPath);
  if (check.ok) CheckRomFits(check, row);
  return check;
}

RomCheck CheckRomFileFor(const char* path, const TargetKindRow& row, const RomInput& input) {
  RomCheck check = CheckRomFile(path, row.romPath, input);
  if (check.ok) CheckRomFits(check, row);
  return check;
}

}  // namespace vadra
