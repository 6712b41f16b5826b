#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_file.h"
#include "vadra/rom/record_reader.h"

namespace vadra {
namespace {

using test::MakeRecord;
using test::S3;
using test::TempFile;

TEST(DecodeRecordLine, AddressWidthsAndLengths) {
  struct Case {
    std::string line;
    std::uint32_t address;
    std::vector<std::uint8_t> data;
  };
  const Case cases[] = {
      {MakeRecord('1', 0xBEEF, 2, "\x01\x02"), 0xBEEF, {1, 2}},               // count - 3 bytes
      {MakeRecord('2', 0x4A0010, 3, "\x7F"), 0x4A0010, {0x7F}},               // count - 4
      {MakeRecord('3', 0x80000001, 4, std::string("\xFF\x00\x10", 3)), 0x80000001, {0xFF, 0, 0x10}},  // count - 5
      {"S30500400000BA", 0x400000, {}},                                        // count 5: no data
      {"S1050100a1b2a6", 0x0100, {0xA1, 0xB2}},                                // lower case
      {"S1050100A1B2A6 trailing text", 0x0100, {0xA1, 0xB2}},
      {MakeRecord('3', 0x10, 4, std::string(250, '\x5A')), 0x10, std::vector<std::uint8_t>(250, 0x5A)},
      {MakeRecord('1', 0x10, 2, std::string(252, '\x5A')), 0x10, std::vector<std::uint8_t>(252, 0x5A)},
  };
  for (const Case& c : cases) {
    std::uint8_t data[kMaxRecordData];
    std::uint32_t address = 0;
    int length = -1;
    ASSERT_EQ(DecodeRecordLine(c.line, address, length, data), 0) << c.line;
    EXPECT_EQ(address, c.address) << c.line;
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + length), c.data) << c.line;
  }
}

TEST(DecodeRecordLine, RefusesFaultyLinesWithAReason) {
  const std::string good = MakeRecord('1', 0x0100, 2, "\xA1\xB2");  // S1050100A1B2A6
  struct Case {
    std::string line;
    const char* reason;
  };
  const Case cases[] = {
      {"S1050100A1B2A7", "checksum mismatch (A7 != A6)"},
      {"S1050100A1G2A6", "non-hex character 'G' at column 11"},
      {"S10G0100A1B2A6", "record count is not two hex digits"},
      {"S1050100A1B2", "line shorter than its count (14 characters needed, 12 present)"},
      {"S10201FC", "count 02 too small for an S1 record"},
      {"S30400000000FB", "count 04 too small for an S3 record"},
      {"S1", "line ends before the record count"},
      {"S5030001FB", "not an S1, S2 or S3 record"},
      {std::string("S105\0" "100A1B2A6", 14), "non-hex character 0x00 at column 5"},
  };
  for (const Case& c : cases) {
    std::uint8_t data[kMaxRecordData] = {0x33};
    std::uint32_t address = 0x1111;
    int length = 7;
    std::string reason;
    EXPECT_EQ(DecodeRecordLine(c.line, address, length, data, &reason), -1) << c.line;
    EXPECT_EQ(reason, c.reason) << c.line;
    EXPECT_EQ(address, 0x1111u);  // nothing written on a refusal
    EXPECT_EQ(length, 7);
    EXPECT_EQ(data[0], 0x33);
  }
  std::uint32_t address = 0;
  int length = 0;
  std::uint8_t data[kMaxRecordData];
  EXPECT_EQ(DecodeRecordLine(good, address, length, data), 0);
}

struct Read {
  std::vector<std::pair<std::uint32_t, int>> records;  // address, length
  RecordStop stop = RecordStop::kReading;
  DecodeError error;
};

Read ReadAll(const std::string& content) {
  TempFile file(content);
  SRecordReader reader(file.path());
  EXPECT_EQ(reader.Failed(), 0);
  Read r;
  std::uint8_t data[kMaxRecordData];
  std::uint32_t address = 0;
  int length = 0;
  while (reader.ReadRecord(address, length, data) == 0) r.records.emplace_back(address, length);
  EXPECT_EQ(length, 0);
  r.stop = reader.StopKind();
  r.error = reader.StopError();
  // Once stopped, it stays stopped.
  EXPECT_EQ(reader.ReadRecord(address, length, data), -1);
  EXPECT_EQ(reader.StopKind(), r.stop);
  return r;
}

using Recs = std::vector<std::pair<std::uint32_t, int>>;

TEST(SRecordReader, HowTheRecordsEnd) {
  const std::string a = S3(0x400000, "abcd");
  const std::string b = MakeRecord('2', 0x400004, 3, "ef");
  const std::string bad = "S1050100A1B2A7";
  struct Case {
    const char* name;
    std::string content;
    Recs records;
    RecordStop stop;
    DecodeError error;
  };
  const Case cases[] = {
      {"S5 then more S3", "S00600004844521B\n" + a + "\nS5030001FB\n" + S3(0x400010, "x") + "\n",
       {{0x400000, 4}}, RecordStop::kEndRecord, {3, ""}},
      {"S7 ends", a + "\nS70500000000FA\n" + b + "\n", {{0x400000, 4}}, RecordStop::kEndRecord, {2, ""}},
      {"no S5/S7", a + "\n" + b + "\n", {{0x400000, 4}, {0x400004, 2}}, RecordStop::kEndOfFile, {}},
      {"no final newline", a + "\n" + b, {{0x400000, 4}, {0x400004, 2}}, RecordStop::kEndOfFile, {}},
      {"CR LF", a + "\r\n" + b + "\r\nS70500000000FA\r\n", {{0x400000, 4}, {0x400004, 2}},
       RecordStop::kEndRecord, {3, ""}},
      {"other lines passed over, S8/S9 too", "# comment\n\nS4whatever\nS\n" + a + "\nS9030000FC\n",
       {{0x400000, 4}}, RecordStop::kEndOfFile, {}},
      {"checksum mismatch", a + "\n" + bad + "\n" + b + "\n", {{0x400000, 4}}, RecordStop::kError,
       {2, "checksum mismatch (A7 != A6)"}},
      {"line over the limit", a + "\n" + std::string(516, 'x') + "\n" + b + "\n", {{0x400000, 4}},
       RecordStop::kError, {2, "longer than 515 characters"}},
      {"over the limit, no newline", a + "\n" + std::string(70000, 'S'), {{0x400000, 4}},
       RecordStop::kError, {2, "longer than 515 characters"}},
      {"515 characters pass", std::string(515, 'x') + "\n" + std::string(513, 'y') + "\r\n" + a + "\n",
       {{0x400000, 4}}, RecordStop::kEndOfFile, {}},
      {"empty file", "", {}, RecordStop::kEndOfFile, {}},
  };
  for (const Case& c : cases) {
    const Read r = ReadAll(c.content);
    EXPECT_EQ(r.records, c.records) << c.name;
    EXPECT_EQ(r.stop, c.stop) << c.name;
    EXPECT_EQ(r.error.line, c.error.line) << c.name;
    EXPECT_EQ(r.error.reason, c.error.reason) << c.name;
  }
}

TEST(SRecordReader, ErrorTextNamesTheLine) {
  std::string content;
  for (int i = 0; i < 56; ++i) content += S3(0x400000 + 16 * i, "0123456789abcdef") + "\n";
  std::string bad = S3(0x400000 + 16 * 56, "0123456789abcdef");
  bad.replace(bad.size() - 2, 2, "FF");
  const Read r = ReadAll(content + bad + "\n");
  EXPECT_EQ(r.records.size(), 56u);
  EXPECT_EQ(r.stop, RecordStop::kError);
  EXPECT_EQ(r.error.Text().rfind("line 57: checksum mismatch (FF != ", 0), 0u) << r.error.Text();
}

TEST(SRecordReader, FailsToOpen) {
  for (const char* path : {"/nonexistent/vadra.rom", "/", static_cast<const char*>(nullptr)}) {
    SRecordReader reader(path);
    EXPECT_EQ(reader.Failed(), 1);
    std::uint8_t data[kMaxRecordData];
    std::uint32_t address = 0;
    int length = 0;
    char line[kReadLinePiece + 1];
    EXPECT_EQ(reader.ReadRecord(address, length, data), -1);
    EXPECT_EQ(reader.ReadLine(line), -1);
    EXPECT_EQ(reader.StopKind(), RecordStop::kError);
    EXPECT_FALSE(reader.StopError().reason.empty());
  }
  SRecordReader missing("/nonexistent/vadra.rom");
  EXPECT_EQ(missing.StopError().Text(), "cannot open /nonexistent/vadra.rom: No such file or directory");
}

TEST(SRecordReader, ReadLineHandsOutPieces) {
  TempFile file("S0\r\n" + std::string(300, 'a') + "\nlast");
  SRecordReader reader(file.path());
  char line[kReadLinePiece + 1];
  std::vector<std::string> got;
  while (reader.ReadLine(line) == 0) got.emplace_back(line);
  const std::vector<std::string> want = {"S0", std::string(255, 'a'), std::string(45, 'a'), "last"};
  EXPECT_EQ(got, want);
}

TEST(RecordSource, EveryOperationAnswersMinusOne) {
  RecordSource base;
  std::uint32_t address = 0;
  int length = 0;
  std::uint8_t data[1];
  char line[1];
  EXPECT_EQ(base.ReadRecord(address, length, data), -1);
  EXPECT_EQ(base.ReadLine(line), -1);
  EXPECT_EQ(base.Reserved1(), -1);
  EXPECT_EQ(base.Reserved2(), -1);
  EXPECT_EQ(base.Failed(), -1);
}

}  // namespace
}  // namespace vadra
