// Files made by real S-record writers (srec_cat, objcopy) at build time,
// decoded by our readers and compared byte for byte with the ASCII-hex dump
// srec_cat makes of the same file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vadra/rom/flat_image.h"
#include "vadra/rom/record_reader.h"
#include "vadra/rom/rom_check.h"
#include "vadra/rom/rom_lines.h"

namespace vadra {
namespace {

using Memory = std::map<std::uint32_t, std::uint8_t>;

bool ReadText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// srec_cat's ASCII-hex: STX, then "$A<address>," to set the address and one
// two-digit token per byte, up to ETX.
Memory ParseAsciiHex(const std::string& text) {
  Memory m;
  std::uint32_t address = 0;
  std::istringstream in(text.substr(0, text.find('\x03')));
  std::string token;
  while (in >> token) {
    if (token[0] == '\x02') token.erase(0, 1);
    if (token.empty()) continue;
    if (token.rfind("$A", 0) == 0) {
      address = static_cast<std::uint32_t>(std::stoul(token.substr(2), nullptr, 16));
    } else {
      m[address++] = static_cast<std::uint8_t>(std::stoul(token, nullptr, 16));
    }
  }
  return m;
}

std::vector<RomRange> Runs(const Memory& m) {
  std::vector<RomRange> runs;
  for (const auto& [a, b] : m) {
    if (!runs.empty() && std::uint64_t{runs.back().last} + 1 == a) {
      runs.back().last = a;
    } else {
      runs.push_back({a, a});
    }
  }
  return runs;
}

enum class Flat { kLoads, kLineTooLong, kNoS3 };

struct Fixture {
  const char* name;
  Flat flat;
  // kNoS3: the check's refusal of the first data record.
  const char* flatRefusal = nullptr;
};

const Fixture kFixtures[] = {
    {"s1_16_gaps.s19", Flat::kNoS3, "line 2: S1 record: kind 8 takes S3 data records only"},
    {"s2_32_no_s5.s28", Flat::kNoS3, "line 2: S2 record: kind 8 takes S3 data records only"},
    {"s3_64.s37", Flat::kLineTooLong},     {"s3_250_bare.s37", Flat::kLineTooLong},
    {"s3_7_crlf.s37", Flat::kLoads},       {"s3_32_flat.s37", Flat::kLoads},
    {"objcopy.s28", Flat::kNoS3, "line 2: S2 record: kind 8 takes S3 data records only"},
    {"objcopy_s3.s37", Flat::kLoads},
};

class RealWriters : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    path_ = std::string(VADRA_SREC_FIXTURES) + "/" + GetParam().name;
    std::string dump;
    if (!ReadText(path_, text_) || !ReadText(path_ + ".ahex", dump)) {
      GTEST_SKIP() << path_ << " was not made (srec_cat or the m68k binutils missing)";
    }
    want_ = ParseAsciiHex(dump);
    ASSERT_FALSE(want_.empty());
  }

  // Every byte of the window: the dump's where it has one, else 0xFF.
  void ExpectHolds(const FlatImage& image) {
    ASSERT_NE(image.flatImage, nullptr);
    std::size_t mismatches = 0;
    for (std::uint32_t a = kFlatBase; a < kFlatBase + kFlatSize; ++a) {
      const auto it = want_.find(a);
      const std::uint8_t expect = it == want_.end() ? 0xFF : it->second;
      const std::uint8_t held = image.flatImage[a - kFlatBase];
      if (held != expect && mismatches++ < 5) {
        ADD_FAILURE() << std::hex << "at 0x" << a << ": " << int{held} << " != " << int{expect};
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }

  std::string path_;
  std::string text_;
  Memory want_;
};

TEST_P(RealWriters, RecordReaderDeliversWhatSrecCatReads) {
  SRecordReader reader(path_.c_str());
  ASSERT_EQ(reader.Failed(), 0);
  Memory got;
  std::uint8_t data[kMaxRecordData];
  std::uint32_t address = 0;
  int length = 0;
  while (reader.ReadRecord(address, length, data) == 0) {
    for (int i = 0; i < length; ++i) {
      EXPECT_TRUE(got.emplace(address + i, data[i]).second) << "address written twice";
    }
  }
  EXPECT_NE(reader.StopKind(), RecordStop::kError) << reader.StopError().Text();
  EXPECT_EQ(got, want_);

  const RomCheck check = CheckRomFile(path_.c_str(), RomPath::kRecords);
  ASSERT_TRUE(check.ok) << check.error.Text();
  EXPECT_EQ(check.dataBytes, want_.size());
  EXPECT_EQ(check.ranges, Runs(want_));  // the writers go upwards, so file order is address order
  // The image the check read holds the same bytes at the same addresses.
  Memory held;
  for (const RomRecord& r : check.image.records) {
    for (int i = 0; i < r.length; ++i) held.emplace(r.address + i, check.image.Data(r)[i]);
  }
  EXPECT_EQ(held, want_);
  EXPECT_EQ(check.image.lines, CountRomLines(path_.c_str()));
}

TEST_P(RealWriters, FlatLoaderHoldsTheSameImage) {
  FlatImage image;
  DecodeError why;
  const bool loaded = image.LoadFlatImage(path_.c_str(), &why);
  const RomCheck check = CheckRomFile(path_.c_str(), RomPath::kFlat);
  switch (GetParam().flat) {
    case Flat::kLineTooLong:
      EXPECT_FALSE(loaded);
      EXPECT_EQ(why.reason, "longer than 126 characters");
      EXPECT_FALSE(check.ok);
      EXPECT_EQ(check.error.Text(), why.Text());
      break;
    case Flat::kNoS3:  // the first data record is not S3: the loader reads nothing
      EXPECT_TRUE(loaded) << why.Text();
      EXPECT_EQ(image.FlatBlockCount(), 0u);
      EXPECT_FALSE(check.ok);
      EXPECT_EQ(check.error.Text(), GetParam().flatRefusal);
      break;
    case Flat::kLoads: {
      ASSERT_TRUE(loaded) << why.Text();
      std::uint32_t last = want_.rbegin()->first;
      EXPECT_EQ(image.flatEnd, last);
      EXPECT_EQ(image.FlatBlockCount(), ((last - kFlatBase) >> 7) + 1);
      ExpectHolds(image);
      // The image the check read lays out the same.
      ASSERT_TRUE(check.ok) << check.error.Text();
      FlatImage fromCheck;
      ASSERT_TRUE(fromCheck.LoadFlatImage(check.image, &why)) << why.Text();
      EXPECT_EQ(fromCheck.flatEnd, last);
      EXPECT_EQ(fromCheck.FlatBlockCount(), check.flatBlocks);
      EXPECT_EQ(fromCheck.FlatBlockCount(), image.FlatBlockCount());
      ExpectHolds(fromCheck);
      break;
    }
  }
}

// One per line; a line of 255 characters or more (CR LF counted as one) is
// counted in pieces of 255, as the progress bar's counter reads it.
TEST_P(RealWriters, LineCountMatchesTheFile) {
  int pieces = 0;
  std::istringstream in(text_);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pieces += static_cast<int>(line.size() / 255) + 1;
  }
  EXPECT_EQ(CountRomLines(path_.c_str()), pieces);
  EXPECT_EQ(CountRomLinesIn(text_), pieces);
}

// Files of other formats from the same writers, picked in place of the
// S-record file: both paths name what they are before reading any line.
TEST(OtherFormats, AreRefusedForWhatTheyAre) {
  const struct {
    const char* name;
    const char* says;
  } files[] = {
      {"flat.hex", " looks like Intel HEX, not Motorola S-records"},
      {"flat.bin", " looks like a binary file, not S-record text"},
      {"m68k_blink.elf", " looks like a binary file, not S-record text"},
  };
  std::string missing;
  for (const auto& f : files) {
    const std::string path = std::string(VADRA_SREC_FIXTURES) + "/" + f.name;
    std::string text;
    if (!ReadText(path, text)) {
      missing += std::string(" ") + f.name;
      continue;
    }
    for (const RomPath romPath : {RomPath::kFlat, RomPath::kRecords}) {
      SCOPED_TRACE(std::string(f.name) + (romPath == RomPath::kFlat ? ", flat" : ", records"));
      const RomCheck check = CheckRomFile(path.c_str(), romPath);
      EXPECT_FALSE(check.ok);
      EXPECT_EQ(check.error.line, 0);
      EXPECT_EQ(check.error.reason, path + f.says);
      EXPECT_TRUE(check.image.records.empty());
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "not made (srec_cat or the m68k binutils missing):" << missing;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealWriters, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           std::string n = info.param.name;
                           for (char& c : n) {
                             if (c == '.') c = '_';
                           }
                           return n;
                         });

}  // namespace
}  // namespace vadra
