// A monitor build read by address, and the check that it fills exactly an
// image layout's load ranges before the generator takes its bytes.
#include <gtest/gtest.h>

#include <sstream>

#include "../code_file.h"
#include "../image_text.h"

namespace vadra::tools {
namespace {

// A two-run 68000-family layout: 8 bytes of code at 0x1000, and a vector
// table of two entries' worth at 0x2000 (stack 0x3000, entry 0x1000).
MonitorLayout SmallLayout() {
  MonitorLayout l;
  l.family = MonitorLayout::Family::M68k;
  l.runAddress = 0x1000;
  l.stack = 0x3000;
  l.vectors = 0x2000;
  l.runs = {{0x1000, {5, 3}}, {0x2000, {8}}};
  return l;
}

std::string Line(uint32_t address, std::vector<uint8_t> data) {
  return RecordText('3', address, 4, data) + "\n";
}

const std::string kCode = Line(0x1000, {0x46, 0xFC, 0x27, 0x00, 0x4F, 0xF9, 0x00, 0x00});
const std::string kVectors = Line(0x2000, {0, 0, 0x30, 0, 0, 0, 0x10, 0});

TEST(CodeFile, FillsTheLayoutFromTheBuild) {
  std::istringstream in("S00600004844521B\n" + kCode + kVectors + "S70500001000EA\n");
  CodeBytes code;
  std::string why;
  ASSERT_TRUE(ReadCodeFile(in, code, why)) << why;
  EXPECT_EQ(code.size(), 16u);
  const MonitorLayout l = SmallLayout();
  ASSERT_TRUE(CoversLayout(l, code, why)) << why;
  const std::string text = BuildImageText(l, [&](uint32_t a) { return code.at(a); });
  // The layout's record sizes, the build's bytes.
  EXPECT_EQ(text, RecordText('3', 0x1000, 4, {0x46, 0xFC, 0x27, 0x00, 0x4F}) +
                      RecordText('3', 0x1005, 4, {0xF9, 0x00, 0x00}) +
                      RecordText('3', 0x2000, 4, {0, 0, 0x30, 0, 0, 0, 0x10, 0}) + "S70500000000FA");

  // The carried form, records back to back, reads back to the same bytes:
  // without the cross tools a committed image is laid out anew from itself.
  std::istringstream carried(text);
  CodeBytes again;
  ASSERT_TRUE(ReadCodeFile(carried, again, why)) << why;
  EXPECT_EQ(again, code);
}

TEST(CodeFile, RefusesMalformedRecords) {
  struct Case {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"checksum", "S3070000100046FC00\n", "record 1 (line 1): checksum mismatch"},
      {"length byte", "S3080000100046FCBC\n", "record 1 (line 1): length byte does not match the record"},
      {"not hex", "S30700001000G6FCBD\n", "record 1 (line 1): not a hex digit"},
      {"not a record", kCode + "hello\n", "record 2 (line 2): not an S-record"},
      {"record runs on", "S3060000100046A300\n", "record 2 (line 1): not an S-record"},
      {"address twice", kCode + Line(0x1007, {0x01}), "record 2 (line 2): address 0x001007 given twice"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    CodeBytes code;
    std::string why;
    EXPECT_FALSE(ReadCodeFile(in, code, why)) << c.what;
    EXPECT_EQ(why, c.reason) << c.what;
  }
}

TEST(CodeFile, RefusesABuildThatDoesNotFitTheLayout) {
  struct Case {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"byte missing", Line(0x1000, {1, 2, 3, 4, 5, 6, 7}) + kVectors, "0x001007 is in the layout but not in the build"},
      {"byte outside", kCode + kVectors + Line(0x1008, {0x4A}), "0x001008 is in the build but outside the layout"},
      {"another kind's vectors", kCode + Line(0x2000, {0, 0, 0x40, 0, 0, 0, 0x10, 0}),
       "the build's vector table at 0x002000 starts with stack 0x004000 and entry 0x001000, the layout says "
       "0x003000 and 0x001000"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    CodeBytes code;
    std::string why;
    ASSERT_TRUE(ReadCodeFile(in, code, why)) << c.what << ": " << why;
    EXPECT_FALSE(CoversLayout(SmallLayout(), code, why)) << c.what;
    EXPECT_EQ(why, c.reason) << c.what;
  }
}

}  // namespace
}  // namespace vadra::tools
