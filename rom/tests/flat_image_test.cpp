#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_file.h"
#include "vadra/rom/flat_image.h"

namespace vadra {
namespace {

using test::S3;
using test::TempFile;

class FlatImageTest : public ::testing::Test {
 protected:
  bool Load(const std::string& content, DecodeError* why = nullptr) {
    TempFile file(content);
    return image_.LoadFlatImage(file.path(), why);
  }

  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> Blocks() {
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> out;
    std::uint8_t block[kFlatBlock];
    std::uint32_t address = 0;
    while (NextFlatBlock(address, block) == 1) out.emplace_back(address, std::vector<std::uint8_t>(block, block + kFlatBlock));
    return out;
  }

  std::uint32_t FlatBlockCount() const { return image_.FlatBlockCount(); }
  int NextFlatBlock(std::uint32_t& address, std::uint8_t* destination) {
    return image_.NextFlatBlock(address, destination);
  }

  FlatImage image_;
};

TEST_F(FlatImageTest, S0OnlyIsEmpty) {
  ASSERT_TRUE(Load("S00600004844521B\n"));
  EXPECT_EQ(FlatBlockCount(), 0u);
  std::uint8_t block[kFlatBlock];
  std::uint32_t address = 0;
  EXPECT_EQ(NextFlatBlock(address, block), 0);
  EXPECT_EQ(address, kFlatBase);
}

TEST_F(FlatImageTest, LastByteStartsTheSecondBlock) {
  ASSERT_TRUE(Load(S3(0x400000, "\x01\x02") + "\n" + S3(0x400000 + 128, "\x7E") + "\nS70500000000FA\n"));
  EXPECT_EQ(image_.flatEnd, 0x400080u);
  EXPECT_EQ(FlatBlockCount(), 2u);
  const auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].first, 0x400000u);
  EXPECT_EQ(blocks[1].first, 0x400080u);
  EXPECT_EQ(blocks[0].second[0], 0x01);
  EXPECT_EQ(blocks[0].second[1], 0x02);
  EXPECT_EQ(blocks[0].second[2], 0xFF);
  std::vector<std::uint8_t> second(kFlatBlock, 0xFF);
  second[0] = 0x7E;
  EXPECT_EQ(blocks[1].second, second);
}

TEST_F(FlatImageTest, BlocksWithoutDataAreHandedOutAllFF) {
  ASSERT_TRUE(Load(S3(0x400010, "a") + "\r\n" + S3(0x400300, "bc") + "\r\n" + S3(0x400000, "") + "\r\n"));
  EXPECT_EQ(FlatBlockCount(), 7u);
  const auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 7u);
  EXPECT_EQ(blocks[3].second, std::vector<std::uint8_t>(kFlatBlock, 0xFF));
  EXPECT_EQ(blocks[6].second[0], 'b');
  EXPECT_EQ(blocks[6].second[1], 'c');
  EXPECT_EQ(blocks[0].second[0x10], 'a');
}

TEST_F(FlatImageTest, WhatEndsTheReading) {
  const std::string a = S3(0x400000, "A");
  struct Case {
    const char* name;
    std::string content;
    bool ok;
    DecodeError why;
    std::uint32_t blocks;  // of the records read before the stop
  };
  const std::string s3max = S3(0x400100, std::string(56, 'z'));  // 126 characters
  const Case cases[] = {
      {"S7 ends, true", a + "\nS70500000000FA\n" + S3(0x400200, "B") + "\n", true, {}, 1},
      {"S1 ends, true", a + "\nS1050100A1B2A6\n" + S3(0x400200, "B") + "\n", true, {}, 1},
      {"S2 ends, true", a + "\nS2064001006364F1\n" + S3(0x400200, "B") + "\n", true, {}, 1},
      {"S5 ends, true", a + "\nS5030001FB\n" + S3(0x400200, "B") + "\n", true, {}, 1},
      {"checksum mismatch", a + "\nS306004000107832\n", false, {2, "checksum mismatch (32 != 31)"}, 1},
      {"126 characters pass", s3max + "\n", true, {}, 3},
      {"127 characters fail", s3max + "0\n", false, {1, "longer than 126 characters"}, 0},
      {"not an S line", a + "\n:10000000\n", false, {2, "line does not begin with S"}, 1},
      {"empty line", a + "\n\n" + a + "\n", false, {2, "empty line"}, 1},
      {"data past the window", a + "\n" + S3(0x47FFFF, "ab") + "\n", false,
       {2, "data at 0x47FFFF..0x480000 outside 0x400000..0x47FFFF"}, 1},
      {"data below the window", S3(0x3FFFFF, "ab") + "\n", false,
       {1, "data at 0x3FFFFF..0x400000 outside 0x400000..0x47FFFF"}, 0},
      {"address wrap", S3(0xFFFFFFFF, "ab") + "\n", false,
       {1, "data at 0xFFFFFFFF..0x100000000 outside 0x400000..0x47FFFF"}, 0},
      {"non-hex data", "S3070040000041GG00\n", false, {1, "non-hex character 'G' at column 15"}, 0},
      {"non-hex address", "S30700X0000041FF00\n", false, {1, "non-hex character 'X' at column 7"}, 0},
      {"non-hex count", "S3G70040000041FF00\n", false, {1, "record count is not two hex digits"}, 0},
      {"count below 5", "S3040040000000\n", false, {1, "count 04 too small for an S3 record"}, 0},
      {"shorter than its count", "S30700400000414\n", false,
       {1, "line shorter than its count (18 characters needed, 15 present)"}, 0},
  };
  for (const Case& c : cases) {
    DecodeError why;
    EXPECT_EQ(Load(c.content, &why), c.ok) << c.name;
    EXPECT_EQ(why.line, c.why.line) << c.name;
    EXPECT_EQ(why.reason, c.why.reason) << c.name;
    EXPECT_EQ(FlatBlockCount(), c.blocks) << c.name;  // records before the stop stay
  }
}

TEST_F(FlatImageTest, DigitsAndTheLastAddress) {
  // Lower-case digits convert truly, the checksum's among them.
  DecodeError why;
  ASSERT_TRUE(Load("S30900400200a1B2c3d4ca\n" + S3(0x47FFFF, "\x42") + "\n", &why)) << why.Text();
  EXPECT_EQ(image_.flatImage[0x200], 0xA1);
  EXPECT_EQ(image_.flatImage[0x203], 0xD4);
  EXPECT_EQ(image_.flatImage[kFlatSize - 1], 0x42);
  EXPECT_EQ(image_.flatEnd, 0x47FFFFu);
  EXPECT_EQ(FlatBlockCount(), 4096u);
}

TEST_F(FlatImageTest, EveryLoadStartsEmptyAndFreeEndsTheBlocks) {
  ASSERT_TRUE(Load(S3(0x400400, "x") + "\n"));
  ASSERT_TRUE(Load(S3(0x400000, "y") + "\n"));
  EXPECT_EQ(FlatBlockCount(), 1u);
  EXPECT_EQ(image_.flatImage[0x400], 0xFF);
  std::uint8_t block[kFlatBlock];
  std::uint32_t address = 0;
  EXPECT_EQ(NextFlatBlock(address, nullptr), 0);
  image_.FreeFlatImage();
  EXPECT_EQ(image_.flatImage, nullptr);
  EXPECT_EQ(FlatBlockCount(), 0u);
  EXPECT_EQ(NextFlatBlock(address, block), 0);
  DecodeError why;
  EXPECT_FALSE(image_.LoadFlatImage("/nonexistent/vadra.rom", &why));
  EXPECT_EQ(why.Text(), "cannot open /nonexistent/vadra.rom: No such file or directory");
  EXPECT_FALSE(image_.LoadFlatImage(nullptr));
}


// A RomImage as the check makes it: records in order, their data back to back.
RomImage Rom(const std::vector<std::pair<std::uint32_t, std::string>>& records) {
  RomImage rom;
  rom.romPath = RomPath::kFlat;
  int line = 0;
  for (const auto& [address, data] : records) {
    rom.records.push_back({address, static_cast<std::uint32_t>(rom.bytes.size()),
                           static_cast<std::uint16_t>(data.size()), ++line});
    rom.bytes.insert(rom.bytes.end(), data.begin(), data.end());
  }
  return rom;
}

TEST_F(FlatImageTest, FromRecordsLaterOnesOverwriteEarlierOnes) {
  // A path load first, its blocks handed out: the next load starts afresh.
  ASSERT_TRUE(Load(S3(0x400400, "old") + "\n"));
  EXPECT_EQ(Blocks().size(), 9u);
  DecodeError why;
  ASSERT_TRUE(image_.LoadFlatImage(Rom({{0x400100, "abcd"}, {0x400000, ""}, {0x400102, "XY"}, {0x400081, "z"},
                                        {0x12345678, ""}}),
                                   &why))
      << why.Text();
  EXPECT_TRUE(why.empty());
  EXPECT_EQ(image_.flatEnd, 0x400103u);  // the highest byte, not the last record's
  EXPECT_EQ(image_.flatNext, kFlatBase);
  const auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 3u);
  std::vector<std::uint8_t> want(3 * kFlatBlock, 0xFF);
  want[0x81] = 'z';
  want[0x100] = 'a';
  want[0x101] = 'b';
  want[0x102] = 'X';
  want[0x103] = 'Y';
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].first, kFlatBase + i * kFlatBlock);
    EXPECT_EQ(blocks[i].second, std::vector<std::uint8_t>(want.begin() + i * kFlatBlock,
                                                         want.begin() + (i + 1) * kFlatBlock))
        << "block " << i;
  }
  EXPECT_EQ(image_.flatImage[0x400], 0xFF);  // the earlier path load is gone
}

TEST_F(FlatImageTest, FromRecordsRefusesDataOutsideTheWindow) {
  struct Case {
    const char* name;
    RomImage rom;
    DecodeError why;
    std::uint32_t blocks;  // of the records before the refused one
  };
  RomImage pastBytes = Rom({{0x400000, "a"}, {0x400100, "bc"}});
  pastBytes.records[1].offset = 2;  // its data would end one byte past `bytes`
  const Case cases[] = {
      {"past the window", Rom({{0x400000, "a"}, {0x47FFFF, "ab"}}),
       {2, "data at 0x47FFFF..0x480000 outside 0x400000..0x47FFFF"}, 1},
      {"below the window", Rom({{0x3FFFFF, "ab"}}), {1, "data at 0x3FFFFF..0x400000 outside 0x400000..0x47FFFF"}, 0},
      {"address wrap", Rom({{0xFFFFFFFF, "ab"}}),
       {1, "data at 0xFFFFFFFF..0x100000000 outside 0x400000..0x47FFFF"}, 0},
      {"data outside the bytes", pastBytes, {2, "record data outside the image's bytes"}, 1},
  };
  for (const Case& c : cases) {
    DecodeError why;
    EXPECT_FALSE(image_.LoadFlatImage(c.rom, &why)) << c.name;
    EXPECT_EQ(why.line, c.why.line) << c.name;
    EXPECT_EQ(why.reason, c.why.reason) << c.name;
    EXPECT_EQ(FlatBlockCount(), c.blocks) << c.name;
  }
  // Both ends of the window are inside it.
  ASSERT_TRUE(image_.LoadFlatImage(Rom({{0x400000, "<"}, {0x47FFFF, ">"}})));
  EXPECT_EQ(FlatBlockCount(), kFlatSize / kFlatBlock);
  EXPECT_EQ(image_.flatImage[0], '<');
  EXPECT_EQ(image_.flatImage[kFlatSize - 1], '>');
}

// Each image keeps its own buffer and its own place in the blocks.
TEST_F(FlatImageTest, ImagesAreIndependent) {
  FlatImage other;
  ASSERT_TRUE(image_.LoadFlatImage(Rom({{0x400000, "one"}, {0x400080, "two"}})));
  ASSERT_TRUE(other.LoadFlatImage(Rom({{0x400000, "1"}})));
  std::uint8_t block[kFlatBlock];
  std::uint32_t address = 0;
  ASSERT_EQ(NextFlatBlock(address, block), 1);
  EXPECT_EQ(block[0], 'o');
  ASSERT_EQ(other.NextFlatBlock(address, block), 1);
  EXPECT_EQ(address, kFlatBase);
  EXPECT_EQ(block[0], '1');
  EXPECT_EQ(other.NextFlatBlock(address, block), 0);
  other.FreeFlatImage();
  ASSERT_EQ(NextFlatBlock(address, block), 1);
  EXPECT_EQ(address, 0x400080u);
  EXPECT_EQ(block[0], 't');
}

}  // namespace
}  // namespace vadra
