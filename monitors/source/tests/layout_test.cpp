// Each build against the download facts its image carries: the bytes lie in
// exactly the image's load ranges, every byte of them present, and the vector
// table and entry routine are where the downloader and the board expect them.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "monitor_file.h"

namespace vadra::monitor_test {
namespace {

struct Range {
  uint32_t first, last;
};

struct BuildFacts {
  const char* build;
  uint32_t dataBytes;
  std::vector<Range> ranges;  // in record order, as the image table gives them
  uint32_t run, stack, vectors;
};

void PrintTo(const BuildFacts& f, std::ostream* os) { *os << f.build; }

const BuildFacts kBuilds[] = {
    {"default", 3344,
     {{0x4901C6, 0x4907AB}, {0x4A0000, 0x4A03FF}, {0x490000, 0x4901C5}, {0x4907AC, 0x49090F}},
     0x490000, 0x4A0000, 0x4A0000},
    {"kind1", 4216,
     {{0x490286, 0x490837}, {0x4A0000, 0x4A03FF}, {0x490000, 0x4901C5}, {0x490838, 0x490B13},
      {0x4901C6, 0x490285}, {0x490B14, 0x490C77}},
     0x490000, 0x4A0000, 0x4A0000},
    {"kind5", 3476,
     {{0x5081C6, 0x50882F}, {0x510000, 0x5103FF}, {0x508000, 0x5081C5}, {0x508830, 0x508993}},
     0x508000, 0x518000, 0x510000},
    {"kind8", 3670, {{0x6001C6, 0x600A55}, {0x610000, 0x6103FF}, {0x600000, 0x6001C5}}, 0x600000, 0x610000,
     0x610000},
};

class BuildLayout : public testing::TestWithParam<BuildFacts> {};

uint32_t Long(const std::map<uint32_t, uint8_t>& b, uint32_t a) {
  return uint32_t(b.at(a)) << 24 | b.at(a + 1) << 16 | b.at(a + 2) << 8 | b.at(a + 3);
}

TEST_P(BuildLayout, FillsExactlyTheLoadRanges) {
  const BuildFacts& f = GetParam();
  const auto bytes = ReadBuild(f.build);
  ASSERT_EQ(bytes.size(), f.dataBytes);
  uint32_t inRanges = 0;
  for (const Range& r : f.ranges) {
    for (uint32_t a = r.first; a <= r.last; ++a) {
      ASSERT_TRUE(bytes.count(a)) << std::hex << "missing 0x" << a;
      ++inRanges;
    }
  }
  EXPECT_EQ(inRanges, f.dataBytes) << "the ranges overlap or the build has bytes outside them";
}

TEST_P(BuildLayout, VectorTableAndEntry) {
  const BuildFacts& f = GetParam();
  const auto bytes = ReadBuild(f.build);
  ASSERT_EQ(bytes.size(), f.dataBytes);
  EXPECT_EQ(Long(bytes, f.vectors), f.stack);
  EXPECT_EQ(Long(bytes, f.vectors + 4), f.run);
  const uint32_t handler = Long(bytes, f.vectors + 8);
  EXPECT_GT(handler, f.run);
  EXPECT_EQ(handler % 2, 0u);
  EXPECT_TRUE(bytes.count(handler)) << "the handler lies outside the image";
  for (uint32_t n = 2; n < 256; ++n) EXPECT_EQ(Long(bytes, f.vectors + 4 * n), handler) << "vector " << n;
  // move.w #$2700,sr; lea STACK,sp
  EXPECT_EQ(Long(bytes, f.run), 0x46FC2700u);
  EXPECT_EQ(Long(bytes, f.run + 4) >> 16, 0x4FF9u);
  EXPECT_EQ(Long(bytes, f.run + 6), f.stack);
}

INSTANTIATE_TEST_SUITE_P(Builds, BuildLayout, testing::ValuesIn(kBuilds),
                         [](const auto& info) { return std::string(info.param.build); });

}  // namespace
}  // namespace vadra::monitor_test
