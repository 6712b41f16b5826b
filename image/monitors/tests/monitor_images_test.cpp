// The carried monitor images against the facts of their table: records,
// sizes, load ranges in record order, header, count and end records, and the
// 68000-family vector tables. Parsed here independently of the loader.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "vadra/image/monitor_images.h"

namespace vadra {
namespace {

// bytes[0] is the count itself, so an S3's address starts at index 1 and its data at index 5.
struct Record {
  char type;
  std::vector<uint8_t> bytes;  // count, address, data, checksum
};

uint8_t Hex(const std::string& t, size_t at) { return uint8_t(std::stoul(t.substr(at, 2), nullptr, 16)); }

// Splits the carried text into records; fails the test on anything that is
// not an upper-case S-record with a valid checksum.
std::vector<Record> Split(const std::string& text) {
  std::vector<Record> out;
  for (size_t i = 0; i < text.size();) {
    EXPECT_EQ(text[i], 'S') << "at " << i;
    if (text[i] != 'S') return out;
    Record r{text[i + 1], {}};
    const unsigned count = Hex(text, i + 2);
    unsigned sum = 0;
    // Runs one past the count because the count byte is read too. S70500000000FA gives six bytes,
    // 05 to FA; the first five add up to 5, whose complement is FA, and the next record would
    // start 4 + 2 * 5 = 14 characters on.
    for (unsigned k = 0; k <= count; ++k) {
      r.bytes.push_back(Hex(text, i + 2 + 2 * k));
      if (k < count) sum += r.bytes.back();
    }
    EXPECT_EQ(uint8_t(~sum), r.bytes.back()) << "checksum of record at " << i;
    out.push_back(r);
    i += 4 + 2 * count;
  }
  return out;
}

uint32_t Address(const Record& r) {
  // Needs a four-byte address, as S3 and S7 records have; an S5 count record ends at bytes[3].
  return uint32_t(r.bytes[1]) << 24 | r.bytes[2] << 16 | r.bytes[3] << 8 | r.bytes[4];
}

struct ImageFacts {
  int kind;
  bool header;
  int records;
  int dataBytes;
  const char* countRecord;  // nullptr: none
  uint32_t stack;           // 0: not a 68000-family image
  uint32_t vectors;
};

void PrintTo(const ImageFacts& f, std::ostream* os) { *os << "kind " << f.kind; }

class CarriedImage : public ::testing::TestWithParam<ImageFacts> {};

TEST_P(CarriedImage, MatchesItsTable) {
  const ImageFacts f = GetParam();
  const std::string text = CarriedMonitorImageText(f.kind);
  const MonitorImageInfo& info = MonitorImageFor(f.kind);
  ASSERT_EQ(text.find_first_not_of("S0123456789ABCDEF"), std::string::npos);

  std::vector<Record> recs = Split(text);
  ASSERT_GE(recs.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 14), "S70500000000FA");
  size_t first = 0, last = recs.size() - 1;  // last: the S7
  if (f.header) {
    EXPECT_EQ(text.substr(0, 16), "S00600004844521B");
    ++first;
  }
  if (f.countRecord) {
    EXPECT_NE(text.find(std::string(f.countRecord) + "S70500000000FA"), std::string::npos);
    --last;
  }

  int records = 0, bytes = 0;
  std::vector<LoadRange> ranges;
  std::map<uint32_t, uint8_t> memory;
  for (size_t i = first; i < last; ++i) {
    const Record& r = recs[i];
    ASSERT_EQ(r.type, '3');
    const uint32_t a = Address(r);
    const int n = int(r.bytes.size()) - 6;
    if (f.header) EXPECT_TRUE(n == 15 || i + 1 == last || Address(recs[i + 1]) != a + n || n < 15);
    else EXPECT_EQ(n, 32);
    if (ranges.empty() || ranges.back().last + 1 != a) ranges.push_back({a, a});
    ranges.back().last = a + n - 1;
    for (int k = 0; k < n; ++k) EXPECT_TRUE(memory.emplace(a + k, r.bytes[5 + k]).second);
    ++records;
    bytes += n;
  }
  EXPECT_EQ(records, f.records);
  EXPECT_EQ(bytes, f.dataBytes);
  ASSERT_EQ(ranges.size(), info.loadRanges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_EQ(ranges[i].first, info.loadRanges[i].first) << "range " << i;
    EXPECT_EQ(ranges[i].last, info.loadRanges[i].last) << "range " << i;
  }

  if (f.stack) {
    auto entry = [&](int e) {
      uint32_t v = 0;
      for (int k = 0; k < 4; ++k) v = v << 8 | memory.at(f.vectors + 4 * e + k);
      return v;
    };
    EXPECT_EQ(entry(0), f.stack);
    EXPECT_EQ(entry(1), info.runAddress);
    const uint32_t handler = entry(2);
    for (int e = 3; e < 256; ++e) EXPECT_EQ(entry(e), handler) << "entry " << e;
    // The entry routine starts by masking interrupts (move.w #$2700,sr).
    EXPECT_EQ(memory.at(info.runAddress), 0x46);
    EXPECT_EQ(memory.at(info.runAddress + 1), 0xFC);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CarriedImage,
    ::testing::Values(ImageFacts{9, false, 72, 2304, nullptr, 0, 0},
                      ImageFacts{10, false, 128, 4096, nullptr, 0, 0},
                      ImageFacts{5, true, 234, 3476, "S50300EA12", 0x518000, 0x510000},
                      ImageFacts{1, true, 284, 4216, "S503011CDF", 0x4A0000, 0x4A0000},
                      ImageFacts{8, true, 247, 3670, "S50300F705", 0x610000, 0x610000},
                      ImageFacts{2, true, 225, 3344, "S50300E11B", 0x4A0000, 0x4A0000}),
    [](const auto& info) { return "kind" + std::to_string(info.param.kind); });

TEST(MonitorImages, KindsShareImagesAndFacts) {
  for (int kind : {2, 3, 4, 6, 7, 0, 11, -1}) {
    EXPECT_EQ(CarriedMonitorImageText(kind), CarriedMonitorImageText(2)) << kind;
    EXPECT_STREQ(MonitorImageFor(kind).name, "default");
  }
  EXPECT_EQ(MonitorImageFor(9).baud, 115200);
  EXPECT_EQ(MonitorImageFor(10).baud, 115200);
  EXPECT_EQ(MonitorImageFor(5).runAddress, 0x508000u);
  EXPECT_EQ(MonitorImageFor(8).runAddress, 0x600000u);
  EXPECT_EQ(MonitorImageFor(1).baud, 38400);
}

TEST(MonitorImages, OverrideReplacesEveryKindUntilCleared) {
  SetMonitorImageOverride("S3060000080012DFS70500000000FA");
  EXPECT_TRUE(MonitorImageOverridden());
  EXPECT_STREQ(MonitorImageText(9), "S3060000080012DFS70500000000FA");
  EXPECT_STREQ(MonitorImageText(2), "S3060000080012DFS70500000000FA");
  EXPECT_EQ(std::strlen(CarriedMonitorImageText(9)), std::string(CarriedMonitorImageText(9)).size());
  SetMonitorImageOverride("");
  EXPECT_FALSE(MonitorImageOverridden());
  EXPECT_EQ(MonitorImageText(9), CarriedMonitorImageText(9));
}

}  // namespace
}  // namespace vadra
