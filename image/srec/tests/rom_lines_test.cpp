#include <gtest/gtest.h>

#include <string>

#include "temp_file.h"
#include "vadra/image/rom_lines.h"

namespace vadra {
namespace {

TEST(CountRomLines, CountsPiecesOfAtMost255Characters) {
  const std::string l254(254, 'x');
  struct Case {
    const char* name;
    std::string content;
    int lines;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"one without newline", "S0", 1},
      {"S0, data, S5, S7", "S0\nS3\nS5\nS7\n", 4},
      {"blank lines count", "\n\n", 2},
      {"254 + LF is one piece", l254 + "\n", 1},
      {"254 + CR LF is one piece", l254 + "\r\n", 1},
      {"255 + LF is two", l254 + "x\n", 2},
      {"600 characters + LF", std::string(600, 'x') + "\n", 3},  // 255, 255, 90 + LF
      {"lone CR is a character", "a\rb\n", 1},
      {"CR LF lines", "S0\r\nS3\r\nS7\r\n", 3},
  };
  for (const Case& c : cases) {
    test::TempFile file(c.content);
    EXPECT_EQ(CountRomLines(file.path()), c.lines) << c.name;
  }
  EXPECT_EQ(CountRomLines(nullptr), 0);
  EXPECT_EQ(CountRomLines(""), 0);
  EXPECT_EQ(CountRomLines("/nonexistent/vadra.rom"), 0);
}

}  // namespace
}  // namespace vadra
