// The operator's flash window, "LO:HI": the one parser the command line and
// the windows share, and the windows' setting as OK hands it on.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vadra/app/flash_range.h"
#include "vadra/look/port_window_choice.h"
#include "vadra/base/environment.h"

namespace vadra {
namespace {

TEST(FlashRange, LoColonHi) {
  constexpr char kShape[] = "expected LO:HI, such as 0xC00000:0xC7FFFF";
  const struct {
    const char* text;
    std::optional<AddressWindow> range;  // none: refused with `reason`
    std::string reason;
  } cases[] = {
      {"0xC00000:0xC7FFFF", AddressWindow{0xC00000, 0xC7FFFF}, ""},
      {"0Xc00000:0XC7ffff", AddressWindow{0xC00000, 0xC7FFFF}, ""},
      {"12582912:13107199", AddressWindow{0xC00000, 0xC7FFFF}, ""},
      {"0xD00000:13697023", AddressWindow{0xD00000, 0xD0FFFF}, ""},
      {"0:0xFFFFFFFF", AddressWindow{0, 0xFFFFFFFF}, ""},
      {"0x400000:0x400000", AddressWindow{0x400000, 0x400000}, ""},  // one byte
      {"", std::nullopt, kShape},
      {"0xC00000", std::nullopt, kShape},
      {"0xC00000:", std::nullopt, kShape},
      {":0xC7FFFF", std::nullopt, kShape},
      {"0x:0xC7FFFF", std::nullopt, kShape},
      {"0xC00000-0xC7FFFF", std::nullopt, kShape},
      {"0xC00000:0xC7FFFF:0", std::nullopt, kShape},
      {" 0xC00000:0xC7FFFF", std::nullopt, kShape},
      {"0xC00000:0xC7FFFF ", std::nullopt, kShape},
      {"-1:0xC7FFFF", std::nullopt, kShape},
      {"+1:0xC7FFFF", std::nullopt, kShape},
      {"C00000:C7FFFF", std::nullopt, kShape},  // hex wants its 0x
      {"0xC00000:99999999999999999999999", std::nullopt, kShape},
      {"0:0x100000000", std::nullopt, std::string(kShape) + ", both at most 0xFFFFFFFF"},
      {"0xC80000:0xC7FFFF", std::nullopt, std::string(kShape) + ", LO not above HI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string reason;
    EXPECT_EQ(ParseFlashRange(c.text, reason), c.range);
    EXPECT_EQ(reason, c.reason);
  }
}

// The windows read $VADRA_FLASH_RANGE at every OK: unset or empty it is no
// window; a malformed one holds OK back, naming the variable, and the
// window taken before stays.
TEST(FlashRange, TheWindowsSettingAsOkHandsItOn) {
  PortWindowChoice choice;
  std::string reason;
  SetEnv(kFlashRangeEnvVar, nullptr);
  ASSERT_TRUE(choice.TakeFlashRange(reason));
  EXPECT_EQ(choice.AppliedTo({}, "COM1").flashRange, std::nullopt);

  SetEnv(kFlashRangeEnvVar, "0xC00000:0xC7FFFF");
  ASSERT_TRUE(choice.TakeFlashRange(reason));
  EXPECT_EQ(choice.AppliedTo({}, "COM1").flashRange, (AddressWindow{0xC00000, 0xC7FFFF}));

  SetEnv(kFlashRangeEnvVar, "0xC00000");
  EXPECT_FALSE(choice.TakeFlashRange(reason));
  EXPECT_EQ(reason, "VADRA_FLASH_RANGE: expected LO:HI, such as 0xC00000:0xC7FFFF");
  EXPECT_EQ(choice.AppliedTo({}, "COM1").flashRange, (AddressWindow{0xC00000, 0xC7FFFF}));

  SetEnv(kFlashRangeEnvVar, "");
  ASSERT_TRUE(choice.TakeFlashRange(reason));
  EXPECT_EQ(choice.AppliedTo({}, "COM1").flashRange, std::nullopt);
  SetEnv(kFlashRangeEnvVar, nullptr);
}

}  // namespace
}  // namespace vadra
