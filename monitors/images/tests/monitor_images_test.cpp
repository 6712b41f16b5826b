// The carried monitor images against the facts of their table: records,
// sizes, load ranges in record order, header, count and end records, and the
// 68000-family vector tables. Parsed here independently of the loader.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "vadra/monitors/monitor_images.h"

namespace vadra {
namespace {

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
  return uint32_t(r.bytes[1]) << 24 | r.bytes[2] << 16 | r.bytes[3] << 8 | r.bytes[4];
}

struct ImageFacts {
  const char* image;
  bool header;
  int records;
  int dataBytes;
  const char* countRecord;  // nullptr: none
  uint32_t stack;           // 0: not a 68000-family image
  uint32_t vectors;
};

void PrintTo(const ImageFacts& f, std::ostream* os) { *os << f.image; }

class CarriedImage : public ::testing::TestWithParam<ImageFacts> {};

TEST_P(CarriedImage, MatchesItsTable) {
  const ImageFacts f = GetParam();
  const MonitorImageInfo* found = FindMonitorImage(f.image);
  ASSERT_NE(found, nullptr);
  const MonitorImageInfo& info = *found;
  EXPECT_STREQ(info.name, f.image);
  ASSERT_NE(info.text, nullptr);
  const std::string text = info.text;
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
    Images, CarriedImage,
    ::testing::Values(ImageFacts{"kind9", false, 72, 2304, nullptr, 0, 0},
                      ImageFacts{"kind10", false, 128, 4096, nullptr, 0, 0},
                      ImageFacts{"kind5", true, 234, 3476, "S50300EA12", 0x518000, 0x510000},
                      ImageFacts{"kind1", true, 284, 4216, "S503011CDF", 0x4A0000, 0x4A0000},
                      ImageFacts{"kind8", true, 247, 3670, "S50300F705", 0x610000, 0x610000},
                      ImageFacts{"default", true, 225, 3344, "S50300E11B", 0x4A0000, 0x4A0000}),
    [](const auto& info) { return std::string(info.param.image); });

// Every carried image is found by its name as the object of that name, once.
TEST(MonitorImages, NamedImagesAndTheirFacts) {
  const MonitorImageInfo* const named[] = {&monitor_images::kKind9, &monitor_images::kKind10,
                                           &monitor_images::kKind5, &monitor_images::kKind1,
                                           &monitor_images::kKind8, &monitor_images::kDefault};
  const auto carried = CarriedMonitorImages();
  ASSERT_EQ(carried.size(), std::size(named));
  std::set<std::string> names;
  for (std::size_t i = 0; i < carried.size(); ++i) {
    EXPECT_EQ(carried[i], named[i]) << i;
    EXPECT_EQ(FindMonitorImage(carried[i]->name), carried[i]) << carried[i]->name;
    EXPECT_TRUE(names.insert(carried[i]->name).second) << "second image named " << carried[i]->name;
  }
  for (const char* name : {"", "kind2", "kind7", "Default", "kind9 "}) {
    EXPECT_EQ(FindMonitorImage(name), nullptr) << name;
  }
  EXPECT_EQ(std::strlen(monitor_images::kKind9.text), std::string(monitor_images::kKind9.text).size());
  EXPECT_STREQ(FindMonitorImage("default")->name, "default");
  EXPECT_EQ(FindMonitorImage("kind9")->baud, 115200);
  EXPECT_EQ(FindMonitorImage("kind10")->baud, 115200);
  EXPECT_EQ(FindMonitorImage("kind5")->runAddress, 0x508000u);
  EXPECT_EQ(FindMonitorImage("kind8")->runAddress, 0x600000u);
  EXPECT_EQ(FindMonitorImage("kind1")->baud, 38400);
}

}  // namespace
}  // namespace vadra
