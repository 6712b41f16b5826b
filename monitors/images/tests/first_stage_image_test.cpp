// The carried first stage: which kinds get which build, and that each image
// is one run of bytes from its free RAM's first address, small enough for
// its frame buffer, with the CRC-32 given.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>

#include "vadra/monitors/first_stage.h"

namespace vadra {
namespace {

uint32_t BitwiseCrc32(std::span<const uint8_t> data) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

TEST(FirstStageImage, EachOfOurKindsGetsTheBuildForItsFreeRam) {
  struct Case {
    int kind;
    const char* name;  // nullptr: none
    uint32_t address;
  } cases[] = {
      {1, "first_default", 0x4A2400}, {2, "first_default", 0x4A2400}, {3, "first_default", 0x4A2400},
      {4, "first_default", 0x4A2400}, {5, "first_kind5", 0x51A000},   {6, "first_default", 0x4A2400},
      {7, "first_default", 0x4A2400}, {8, "first_kind8", 0x612400},   {0, nullptr, 0},
      {9, nullptr, 0},                {10, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    const FirstStageImage* s = FirstStageFor(c.kind);
    if (c.name == nullptr) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, c.name);
    EXPECT_EQ(s->address, c.address);
    // The code ends below its frame buffer, 0x300 on; the entry masks interrupts.
    EXPECT_GT(s->bytes.size(), 128u);
    EXPECT_LE(s->bytes.size(), 0x300u);
    EXPECT_EQ(std::memcmp(s->bytes.data(), "\x46\xFC\x27\x00", 4), 0);
    EXPECT_EQ(s->crc32, BitwiseCrc32(s->bytes));
  }
}

}  // namespace
}  // namespace vadra
