#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "temp_file.h"
#include "vadra/rom/rom_lines.h"

namespace vadra {
namespace {

TEST(CountRomLines, CountsPiecesOfAtMost255CharactersInAFileOrAText) {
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
      {"lone CR counts toward 255", std::string(253, 'x') + "\rx\n", 2},
      {"CR LF lines", "S0\r\nS3\r\nS7\r\n", 3},
  };
  for (const Case& c : cases) {
    test::TempFile file(c.content);
    EXPECT_EQ(CountRomLines(file.path()), c.lines) << c.name;
    EXPECT_EQ(CountRomLinesIn(c.content), c.lines) << c.name;
  }
  EXPECT_EQ(CountRomLinesIn(std::string_view()), 0);
  EXPECT_EQ(CountRomLines(nullptr), 0);
  EXPECT_EQ(CountRomLines(""), 0);
  EXPECT_EQ(CountRomLines("/nonexistent/vadra.rom"), 0);
}

// The file is read in chunks: a piece or a CR LF that straddles a chunk's
// end counts as it does in a text held whole.
TEST(CountRomLines, ChunkBoundariesDoNotChangeTheCount) {
  constexpr std::size_t kChunk = 64 * 1024;
  for (const std::size_t cr : {kChunk - 1, kChunk, kChunk + 1, 2 * kChunk - 1}) {
    std::string content(3 * kChunk, 'x');
    for (std::size_t i = 300; i < content.size(); i += 1000) content[i] = '\n';
    content[cr] = '\r';
    content[cr + 1] = '\n';
    test::TempFile file(content);
    EXPECT_EQ(CountRomLines(file.path()), CountRomLinesIn(content)) << "CR at " << cr;
  }
}

}  // namespace
}  // namespace vadra
