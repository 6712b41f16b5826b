#include <gtest/gtest.h>

#include <string>

#include "temp_file.h"
#include "vadra/image/flat_image.h"
#include "vadra/image/rom_check.h"

namespace vadra {
namespace {

using test::S3;
using test::TempFile;

TEST(CheckRomFile, RecordPathSummary) {
  TempFile file("S00600004844521B\n" + S3(0x400000, "abcd") + "\n" + S3(0x400004, "ef") + "\n" +
                S3(0x400000, "") + "\n" + S3(0x400100, "g") + "\nS5030004F8\n" + S3(0x500000, "late") + "\n");
  const RomCheck c = CheckRomFile(file.path(), 9);
  ASSERT_TRUE(c.ok) << c.error.Text();
  EXPECT_EQ(c.records, 4);
  EXPECT_EQ(c.dataBytes, 7u);
  EXPECT_EQ(c.ranges, (std::vector<RomRange>{{0x400000, 0x400005}, {0x400100, 0x400100}}));
  EXPECT_EQ(c.endLine, 6);
  EXPECT_EQ(FormatRomCheckSummary(c),
            "4 data records\n"
            "0x00400000..0x00400005  6 bytes\n"
            "0x00400100..0x00400100  1 bytes\n"
            "records end at line 6\n"
            "7 data bytes\n");
}

TEST(CheckRomFile, FirstErrorOfEachPath) {
  std::string bad = S3(0x400010, "x");
  bad.back() = bad.back() == '0' ? '1' : '0';
  TempFile file(S3(0x400000, "a") + "\n" + bad + "\n:00000001FF\n");
  const RomCheck records = CheckRomFile(file.path(), 1);
  EXPECT_FALSE(records.ok);
  EXPECT_EQ(FormatRomCheckError(records).rfind("line 2: checksum mismatch (", 0), 0u) << FormatRomCheckError(records);
  // The flat loader does not verify checksums: it fails on the third line.
  const RomCheck flat = CheckRomFile(file.path(), 8);
  EXPECT_FALSE(flat.ok);
  EXPECT_EQ(FormatRomCheckError(flat), "line 3: line does not begin with S");

  const RomCheck missing = CheckRomFile("/nonexistent/vadra.rom", 9);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(FormatRomCheckError(missing), "cannot open /nonexistent/vadra.rom: No such file or directory");
}

TEST(CheckRomFile, FlatPathLeavesTheProcessImageAlone) {
  TempFile held(S3(0x400000, "held") + "\n");
  ASSERT_TRUE(LoadFlatImage(held.path()));
  TempFile file(S3(0x400000, "ab") + "\n" + S3(0x400080, "c") + "\nS70500000000FA\n");
  const RomCheck c = CheckRomFile(file.path(), 8);
  ASSERT_TRUE(c.ok) << c.error.Text();
  EXPECT_EQ(c.records, 2);
  EXPECT_EQ(c.flatBlocks, 2u);
  EXPECT_EQ(c.ranges, (std::vector<RomRange>{{0x400000, 0x400001}, {0x400080, 0x400080}}));
  EXPECT_EQ(c.endLine, 3);
  EXPECT_NE(FormatRomCheckSummary(c).find("2 blocks of 128 bytes\n3 data bytes\n"), std::string::npos);
  EXPECT_EQ(flatImage[0], 'h');
  EXPECT_EQ(FlatBlockCount(), 1u);
  FreeFlatImage();
}

TEST(CheckRomFile, DataPastTheTopOfTheAddressSpace) {
  TempFile file(S3(0xFFFFFFFE, "abc") + "\n");
  const RomCheck c = CheckRomFile(file.path(), 9);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(FormatRomCheckError(c), "line 1: data runs past address 0xFFFFFFFF");
}

// A file that would program nothing must not pass: the load erases the board
// only after the check.
TEST(CheckRomFile, FileWithoutDataIsRefusedOnEveryPath) {
  for (const std::string& text : {std::string(), std::string("S00600004844521B\nS70500000000FA\n"),
                                  S3(0x400000, "") + "\n"}) {
    TempFile file(text);
    for (const int kind : {9, 8}) {
      const RomCheck c = CheckRomFile(file.path(), kind);
      EXPECT_FALSE(c.ok) << "kind " << kind << ": " << text;
      EXPECT_EQ(FormatRomCheckError(c), std::string(file.path()) + " holds no data records");
    }
  }
  // Text without a single record: the record reader skips it all, so it is
  // refused for holding nothing (the flat loader already refuses its first line).
  TempFile prose("hello\nworld\n");
  EXPECT_EQ(FormatRomCheckError(CheckRomFile(prose.path(), 9)), std::string(prose.path()) + " holds no data records");
  EXPECT_EQ(FormatRomCheckError(CheckRomFile(prose.path(), 8)), "line 1: line does not begin with S");
}

}  // namespace
}  // namespace vadra
