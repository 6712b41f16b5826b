#include <gtest/gtest.h>

#include "vadra/rom/srec_hex.h"

namespace vadra {
namespace {

TEST(HexToLong, ConvertsBothCasesAndStopsAtNonDigits) {
  struct Case {
    const char* digits;
    int bytes;
    std::uint32_t want;
  };
  const Case cases[] = {
      {"7F", 1, 0x7F},           {"a5", 1, 0xA5},         {"00C0ffee", 4, 0x00C0FFEE},
      {"123456", 3, 0x123456},   {"FFFFFFFF", 4, 0xFFFFFFFF},
      {"1G", 1, 0},              {"12 4", 2, 0},          {"", 1, 0},  // NUL is a non-digit
      {"12345678", 5, 0},        {"12", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexToLong(c.digits, c.bytes), c.want) << c.digits << " x" << c.bytes;
  }
}

TEST(HexToByte, OnlyOneByte) {
  EXPECT_EQ(HexToByte("e3"), 0xE3);
  EXPECT_EQ(HexToByte("E3", 1), 0xE3);
  EXPECT_EQ(HexToByte("E3E3", 2), 0);
  EXPECT_EQ(HexToByte("x3"), 0);
}

// The image and flat conversions are exact for 0-9 and A-F and deliberately
// arithmetic elsewhere; these values pin the arithmetic.
TEST(ImageAndFlatHex, ExactForUpperCaseDigits) {
  const char* const pairs[] = {"00", "09", "0A", "A0", "5F", "F5", "FF", "3C"};
  for (const char* p : pairs) {
    const auto want = static_cast<std::uint8_t>(HexToLong(p, 1));
    EXPECT_EQ(ImageHexByte(p), want) << p;
    EXPECT_EQ(FlatHexByte(p), want) << p;
  }
  EXPECT_EQ(ImageHexLong("0040FF1C"), 0x0040FF1Cu);
  EXPECT_EQ(ImageHexByte("0a"), 0x2A);   // 'a' - 55 = 42
  EXPECT_EQ(FlatHexByte("0a"), 0x2A);    // 'a' - 48 - 7 = 42
  EXPECT_EQ(FlatHexByte("0:"), 0x0A);    // ':' - 48 = 10, not above 10
  EXPECT_EQ(ImageHexByte("0:"), 0x03);   // ':' - 55
}

}  // namespace
}  // namespace vadra
