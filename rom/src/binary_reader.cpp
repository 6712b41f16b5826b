// A raw binary image: its bytes from the base address on, every one of them
// programmed (gaps in it are whatever the writer filled them with).
#include "rom_readers.h"

namespace vadra::detail {

ReadOutcome ReadBinary(std::string_view bytes, std::uint32_t base, RomImage& image) {
  if (bytes.empty()) return {false, {0, AtOffset(0, "the binary file is empty")}, 0};
  const std::uint64_t room = 0x100000000ull - base;
  if (bytes.size() > room) {
    return {false, {0, AtOffset(room, "from base " + Hex8(base) + " the data run past address 0xFFFFFFFF")}, 0};
  }
  AppendRecords(image, base, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0, 0);
  return {true, {}, 0};
}

}  // namespace vadra::detail
