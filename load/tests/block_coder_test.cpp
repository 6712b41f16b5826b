// The block codes on real 68000 code: the branch filter is undone exactly,
// and the deflate forms, copying from the flash before each block, beat the
// independent LZ4 blocks by what makes them worth the stage's larger decoder.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "block_coder.h"
#include "branch_filter.h"
#include "fast_plan.h"

namespace vadra {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBase = 0x400000;

Bytes ProgramText(size_t n) {
  std::ifstream in(VADRA_PROGRAM_TEXT, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() > n) b.resize(n);
  return b;
}

TEST(BranchFilter, TurnsDisplacementsIntoTargetsAndBack) {
  struct Case {
    const char* what;
    Bytes in;
    uint32_t address;
    Bytes filtered;
  };
  const Case cases[] = {
      {"BSR.W forward", {0x61, 0x00, 0x00, 0x10}, 0x400100, {0x61, 0x00, 0x01, 0x12}},
      {"JSR d16(PC) backward", {0x4E, 0xBA, 0xFF, 0xFE}, 0x400100, {0x4E, 0xBA, 0x01, 0x00}},
      {"JMP d16(PC), the sum wraps in 16 bits", {0x4E, 0xFA, 0x7F, 0xFF}, 0x40FFFE, {0x4E, 0xFA, 0x7F, 0xFF}},
      {"BSR.L", {0x61, 0xFF, 0x00, 0x00, 0x01, 0x00}, 0x400200, {0x61, 0xFF, 0x00, 0x40, 0x03, 0x02}},
      {"a displacement past the block's end is left", {0x4E, 0x71, 0x61, 0x00, 0x00}, 0x400000,
       {0x4E, 0x71, 0x61, 0x00, 0x00}},
      {"an opcode inside a displacement is not one", {0x61, 0x00, 0x61, 0x00, 0x4E, 0x71}, 0x400000,
       {0x61, 0x00, 0x61, 0x02, 0x4E, 0x71}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = c.in;
    FilterBranches(b, c.address);
    EXPECT_EQ(b, c.filtered);
    UnfilterBranches(b, c.address);
    EXPECT_EQ(b, c.in);
  }
  std::mt19937 random(7);
  Bytes noise(4096);
  for (uint8_t& x : noise) x = static_cast<uint8_t>(random() % 4 == 0 ? 0x61 : random());
  Bytes b = noise;
  FilterBranches(b, 0x412346);
  UnfilterBranches(b, 0x412346);
  EXPECT_EQ(b, noise);
}

TEST(BlockCoder, DeflateWithTheFlashBeforeBeatsIndependentLz4OnProgramCode) {
  const Bytes text = ProgramText(0x10000);
  if (text.size() < 0x10000) GTEST_SKIP() << "no m68k C library to take program bytes from (libc6-m68k-cross)";
  RomImage rom;
  rom.records.push_back({kBase, 0, 0x8000, 1});
  rom.records.push_back({kBase + 0x8000, 0x8000, 0x8000, 2});
  rom.bytes = text;
  const FastPlan lz4 = MakeFastPlan(rom, kBase, 0x80000);
  const FastPlan alone = MakeFastPlan(rom, kBase, 0x80000, kFastBlockSize, {0x0F, false});
  const FastPlan history = MakeFastPlan(rom, kBase, 0x80000, kFastBlockSize, {0x0F, true});
  const FastPlan unfiltered = MakeFastPlan(rom, kBase, 0x80000, kFastBlockSize, {0x07, true});
  ASSERT_GT(lz4.rawBytes, 0xFF00u);
  // Measured on this code: LZ4 79%, deflate alone 63%, with the flash
  // before 56%, filtered 54%; the bounds leave room for another C library.
  EXPECT_LT(alone.sentBytes, lz4.sentBytes * 9 / 10);
  EXPECT_LT(history.sentBytes, alone.sentBytes * 95 / 100);
  EXPECT_LT(history.sentBytes, unfiltered.sentBytes);
  size_t filteredBlocks = 0;
  for (const FastSectorPlan& s : history.sectors) {
    for (const FastBlock& b : s.blocks) filteredBlocks += b.form == kFormDeflateFiltered;
  }
  EXPECT_GT(filteredBlocks, history.blockCount / 2) << "the filter pays on most blocks of code";
  std::printf("LZ4 %.1f%%, deflate %.1f%%, with history %.1f%%, unfiltered %.1f%%\n",
              100.0 * lz4.sentBytes / lz4.rawBytes, 100.0 * alone.sentBytes / lz4.rawBytes,
              100.0 * history.sentBytes / lz4.rawBytes, 100.0 * unfiltered.sentBytes / lz4.rawBytes);
}

}  // namespace
}  // namespace vadra
