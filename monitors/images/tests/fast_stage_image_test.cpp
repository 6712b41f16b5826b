// The carried fast stage: which kinds get which build, and that each image
// is one run of bytes from its free RAM's first address whose CRC-32 is
// the one given, starting with the stage's entry.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "vadra/monitors/fast_stage.h"

namespace vadra {
namespace {

uint32_t Crc32(std::span<const uint8_t> data) {
  // Independent of the library's: the table-driven form.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

TEST(FastStageImage, EachOfOurKindsGetsTheStageForItsFreeRam) {
  struct Case {
    int kind;
    const char* name;  // nullptr: none
    uint32_t address;
  } cases[] = {
      {1, "fast_default", 0x4A0400}, {2, "fast_default", 0x4A0400}, {3, "fast_default", 0x4A0400},
      {4, "fast_default", 0x4A0400}, {5, "fast_kind5", 0x518000},   {6, "fast_default", 0x4A0400},
      {7, "fast_default", 0x4A0400}, {8, "fast_kind8", 0x610400},   {0, nullptr, 0},
      {9, nullptr, 0},               {10, nullptr, 0},              {-1, nullptr, 0},
  };
  for (const Case& c : cases) {
    const FastStageImage* s = FastStageFor(c.kind);
    if (c.name == nullptr) {
      EXPECT_EQ(s, nullptr) << "kind " << c.kind;
      continue;
    }
    ASSERT_NE(s, nullptr) << "kind " << c.kind;
    EXPECT_STREQ(s->name, c.name) << "kind " << c.kind;
    EXPECT_EQ(s->address, c.address) << "kind " << c.kind;
  }
  EXPECT_EQ(FastStageFor(1), FastStageFor(7)) << "one image per build";
}

TEST(FastStageImage, HoldsTheStageCodeWithItsCrc) {
  for (int kind : {1, 5, 8}) {
    const FastStageImage* s = FastStageFor(kind);
    ASSERT_NE(s, nullptr);
    SCOPED_TRACE(s->name);
    // Code and variables below the ring at 0x2000, 4200 bytes kept free.
    EXPECT_GT(s->bytes.size(), 256u);
    EXPECT_LE(s->bytes.size(), 0x2000u - 4200u);
    EXPECT_EQ(s->crc32, Crc32(s->bytes));
    // The entry: move.w #$2700,sr.
    ASSERT_GE(s->bytes.size(), 4u);
    EXPECT_EQ(std::memcmp(s->bytes.data(), "\x46\xFC\x27\x00", 4), 0);
  }
  // The builds differ only by their addresses: the same length.
  EXPECT_EQ(FastStageFor(1)->bytes.size(), FastStageFor(5)->bytes.size());
  EXPECT_EQ(FastStageFor(1)->bytes.size(), FastStageFor(8)->bytes.size());
}

}  // namespace
}  // namespace vadra
