#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "temp_file.h"
#include "vadra/rom/image_walker.h"
#include "vadra/monitors/monitor_images.h"

namespace vadra {
namespace {

using test::MakeRecord;
using test::S3;

struct Rec {
  std::uint32_t address;
  std::vector<std::uint8_t> data;
  bool operator==(const Rec&) const = default;
};

struct Walk {
  std::vector<Rec> records;
  int last = 0;  // the result that ended the walk
  DecodeError error;
};

// Walks a copy held in an allocation of exactly its size, so that a read
// past the NUL is caught by the address sanitizer.
Walk WalkText(const std::string& text) {
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  ImageWalker walker(copy.get());
  Walk w;
  std::uint8_t data[kMaxRecordData];
  std::uint32_t address = 0;
  int length = 0;
  while ((w.last = walker.NextImageRecord(data, address, length)) == 1) {
    w.records.push_back({address, std::vector<std::uint8_t>(data, data + length)});
  }
  w.error = walker.ImageWalkError();
  return w;
}

const std::string kHeader = "S00600004844521B";

TEST(ImageWalker, DeliversS3RecordsAndSkipsOthers) {
  const std::string text = kHeader + S3(0x800, "\x01\x02\x03") + MakeRecord('1', 0x1234, 2, "zz") +
                           S3(0x4A0000, "") + S3(0x490000, std::string(250, '\xAB')) + "S50300E11B" +
                           "S70500000000FA";
  const Walk w = WalkText(text);
  EXPECT_EQ(w.last, 0);
  ASSERT_EQ(w.records.size(), 3u);
  EXPECT_EQ(w.records[0], (Rec{0x800, {1, 2, 3}}));
  EXPECT_EQ(w.records[1], (Rec{0x4A0000, {}}));  // count 5: a record of length 0
  EXPECT_EQ(w.records[2], (Rec{0x490000, std::vector<std::uint8_t>(250, 0xAB)}));
}

TEST(ImageWalker, EndsAtS5EvenWithMoreRecordsBehind) {
  const Walk w = WalkText(S3(0x800, "A") + "S50300E11B" + S3(0x900, "B") + "S70500000000FA");
  EXPECT_EQ(w.last, 0);
  EXPECT_EQ(w.records.size(), 1u);
  EXPECT_EQ(WalkText(S3(0x800, "A") + "S70500000000FA").last, 0);
}

TEST(ImageWalker, ChecksumsAreNotVerified) {
  std::string rec = S3(0x800, "A");
  rec[rec.size() - 1] = rec[rec.size() - 1] == '0' ? '1' : '0';
  const Walk w = WalkText(rec + "S70500000000FA");
  EXPECT_EQ(w.last, 0);
  EXPECT_EQ(w.records.size(), 1u);
}

TEST(ImageWalker, BrokenTextIsAnErrorWithoutReadingPastTheEnd) {
  const std::string good = S3(0x800, "\x11\x22");
  struct Case {
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {good + "\r\n" + "S70500000000FA", "record does not begin with S"},
      {good, "image ends without an S5 or S7 record"},
      {"", "image ends without an S5 or S7 record"},
      {"S", "record type missing"},
      {"S3", "record count"},
      {"S30", "record count"},
      {good.substr(0, good.size() - 3), "image ends inside a record"},  // cut inside the data
      {kHeader.substr(0, 9), "image ends inside a record"},             // cut inside a skipped record
      {"S30400000800F3", "S3 count 04 below 5"},
      {"S3070000080011ZZ", "non-hex character 'Z'"},
      {"S3070000080011aa", "non-hex character 'a'"},  // the images use upper case only
  };
  for (const Case& c : cases) {
    const Walk w = WalkText(c.text);
    EXPECT_EQ(w.last, -1) << c.text;
    EXPECT_NE(w.error.reason.find(c.reason), std::string::npos) << c.text << " -> " << w.error.reason;
  }
}

TEST(ImageWalker, ErrorNamesTheOffsetAndRepeats) {
  const std::string good = S3(0x800, "\x11");
  auto text = std::make_unique<char[]>(good.size() + 3);
  std::strcpy(text.get(), (good + "X").c_str());
  ImageWalker walker(text.get());
  std::uint8_t data[kMaxRecordData];
  std::uint32_t address = 0;
  int length = 0;
  EXPECT_EQ(walker.NextImageRecord(data, address, length), 1);
  EXPECT_TRUE(walker.ImageWalkError().empty());
  EXPECT_EQ(walker.NextImageRecord(data, address, length), -1);
  EXPECT_EQ(walker.ImageWalkError().reason.rfind("offset " + std::to_string(good.size()) + ":", 0), 0u)
      << walker.ImageWalkError().reason;
  EXPECT_EQ(walker.imageCursor, text.get() + good.size());  // left on the faulty record
  EXPECT_EQ(walker.NextImageRecord(data, address, length), -1);
}

// Walkers over the same or different texts keep their own place and error.
TEST(ImageWalker, WalkersAreIndependent) {
  const std::string text = S3(0x800, "A") + S3(0x900, "B") + "S70500000000FA";
  const std::string bad = "S3XX";
  ImageWalker first(text.c_str());
  ImageWalker second(text.c_str());
  ImageWalker broken(bad.c_str());
  std::uint8_t data[kMaxRecordData];
  std::uint32_t address = 0;
  int length = 0;
  ASSERT_EQ(first.NextImageRecord(data, address, length), 1);
  ASSERT_EQ(first.NextImageRecord(data, address, length), 1);
  EXPECT_EQ(address, 0x900u);
  EXPECT_EQ(broken.NextImageRecord(data, address, length), -1);
  ASSERT_EQ(second.NextImageRecord(data, address, length), 1);
  EXPECT_EQ(address, 0x800u);
  EXPECT_TRUE(second.ImageWalkError().empty());
  EXPECT_EQ(broken.ImageWalkError().reason, "offset 2: record count is not two hex digits");
  EXPECT_EQ(first.NextImageRecord(data, address, length), 0);
}

TEST(ImageWalker, NullTextIsAnErrorEveryTime) {
  ImageWalker walker(nullptr);
  std::uint8_t data[kMaxRecordData];
  std::uint32_t address = 0;
  int length = 0;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(walker.NextImageRecord(data, address, length), -1);
    EXPECT_FALSE(walker.ImageWalkError().reason.empty());
  }
}

// The carried images, as their table gives them: S3 records, data bytes, and
// the walk ends at the S5 record (or the S7 where there is none).
TEST(ImageWalker, WalksEveryCarriedImageToItsEnd) {
  struct Case {
    const char* image;
    std::size_t records;
    std::size_t bytes;
    std::uint32_t first;
  };
  const Case cases[] = {
      {"kind9", 72, 2304, 0x800},       {"kind10", 128, 4096, 0x800},  {"kind5", 234, 3476, 0x5081C6},
      {"kind1", 284, 4216, 0x490286},   {"kind8", 247, 3670, 0x6001C6}, {"default", 225, 3344, 0x4901C6},
  };
  for (const Case& c : cases) {
    const MonitorImageInfo* info = FindMonitorImage(c.image);
    ASSERT_NE(info, nullptr) << c.image;
    ImageWalker walker(info->text);
    std::uint8_t data[kMaxRecordData];
    std::uint32_t address = 0;
    int length = 0;
    std::size_t records = 0;
    std::size_t bytes = 0;
    std::uint32_t first = 0;
    int r = 0;
    while ((r = walker.NextImageRecord(data, address, length)) == 1) {
      if (records++ == 0) first = address;
      bytes += static_cast<std::size_t>(length);
    }
    EXPECT_EQ(r, 0) << c.image << ": " << walker.ImageWalkError().reason;
    EXPECT_EQ(records, c.records) << c.image;
    EXPECT_EQ(bytes, c.bytes) << c.image;
    EXPECT_EQ(first, c.first) << c.image;
  }
}

}  // namespace
}  // namespace vadra
