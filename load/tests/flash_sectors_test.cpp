// Where the sectors of our own monitor's boards lie: the repair by a sector
// erase programs again exactly what such a sector held.
#include <gtest/gtest.h>

#include "flash_sectors.h"

namespace vadra {
namespace {

TEST(FlashSectors, TheBootBlockAtTheBottomThen64KBSectors) {
  constexpr uint32_t kBase = 0x400000;
  const struct {
    uint32_t address, first, size;
  } cases[] = {
      {0x400000, 0x400000, 0x4000},  {0x403FFF, 0x400000, 0x4000},  {0x404000, 0x404000, 0x2000},
      {0x406001, 0x406000, 0x2000},  {0x408000, 0x408000, 0x8000},  {0x40FFFF, 0x408000, 0x8000},
      {0x410000, 0x410000, 0x10000}, {0x47FFFF, 0x470000, 0x10000}, {0x4F0001, 0x4F0000, 0x10000},
  };
  for (const auto& c : cases) {
    const FlashSector s = SectorHolding(kBase, c.address);
    EXPECT_EQ(s.first, c.first) << std::hex << c.address;
    EXPECT_EQ(s.size, c.size) << std::hex << c.address;
  }
}

}  // namespace
}  // namespace vadra
