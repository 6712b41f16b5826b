#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "temp_file.h"
#include "vadra/rom/flat_image.h"
#include "vadra/rom/record_reader.h"
#include "vadra/rom/rom_check.h"
#include "vadra/rom/rom_lines.h"

namespace vadra {
namespace {

using test::S3;
using test::TempFile;

TEST(CheckRomFile, RecordPathSummary) {
  TempFile file("S00600004844521B\n" + S3(0x400000, "abcd") + "\n" + S3(0x400004, "ef") + "\n" +
                S3(0x400000, "") + "\n" + S3(0x400100, "g") + "\nS5030004F8\n" + S3(0x500000, "late") + "\n");
  const RomCheck c = CheckRomFile(file.path(), RomPath::kRecords);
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
  const RomCheck records = CheckRomFile(file.path(), RomPath::kRecords);
  EXPECT_FALSE(records.ok);
  EXPECT_EQ(FormatRomCheckError(records).rfind("line 2: checksum mismatch (", 0), 0u) << FormatRomCheckError(records);
  // The flat path verifies checksums too, and says so in the same words.
  const RomCheck flat = CheckRomFile(file.path(), RomPath::kFlat);
  EXPECT_FALSE(flat.ok);
  EXPECT_EQ(FormatRomCheckError(flat), FormatRomCheckError(records));

  const RomCheck missing = CheckRomFile("/nonexistent/vadra.rom", RomPath::kRecords);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(FormatRomCheckError(missing), "cannot open /nonexistent/vadra.rom: No such file or directory");
}

TEST(CheckRomFile, FlatPathSummaryLeavesALoadedImageAlone) {
  TempFile held(S3(0x400000, "held") + "\n");
  FlatImage loaded;
  ASSERT_TRUE(loaded.LoadFlatImage(held.path()));
  TempFile file(S3(0x400000, "ab") + "\n" + S3(0x400080, "c") + "\nS70500000000FA\n");
  const RomCheck c = CheckRomFile(file.path(), RomPath::kFlat);
  ASSERT_TRUE(c.ok) << c.error.Text();
  EXPECT_EQ(c.records, 2);
  EXPECT_EQ(c.flatBlocks, 2u);
  EXPECT_EQ(c.ranges, (std::vector<RomRange>{{0x400000, 0x400001}, {0x400080, 0x400080}}));
  EXPECT_EQ(c.endLine, 3);
  EXPECT_NE(FormatRomCheckSummary(c).find("2 blocks of 128 bytes\n3 data bytes\n"), std::string::npos);
  EXPECT_EQ(loaded.flatImage[0], 'h');
  EXPECT_EQ(loaded.FlatBlockCount(), 1u);
}

// A file cut at a line boundary reads as if whole. Files kept without an end
// record are still loaded, with a warning; an S5 count or a data record
// after the last end record does not count as one.
TEST(CheckRomFile, FileWithoutAnEndRecordPassesWithAWarning) {
  const std::string data = "S00600004844521B\n" + S3(0x400000, "abcd") + "\n" + S3(0x400004, "ef") + "\n";
  const struct {
    const char* name;
    std::string text;
    bool warned;
  } cases[] = {
      {"S7", data + "S70500400000BA\n", false},
      {"S8", data + "S804400000BB\n", false},
      {"S9 without a line ending", data + "S9030000FC", false},
      {"S7 after an S5", data + "S5030002FA\nS70500400000BA\r\n", false},
      {"cut after the data", data, true},
      {"cut after the S5", data + "S5030002FA\n", true},
      {"end record text not at a line's start", data + " S9030000FC\nxS7\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(c.text);
    for (const RomPath path : {RomPath::kRecords, RomPath::kFlat}) {
      if (path == RomPath::kFlat && c.text.find(" S9") != std::string::npos) continue;  // the flat path refuses it
      const RomCheck check = CheckRomFile(file.path(), path);
      ASSERT_TRUE(check.ok) << check.error.Text();
      EXPECT_EQ(check.dataBytes, 6u);
      const std::vector<std::string> warning = {std::string("ROM file ") + file.path() +
                                                " has no end record (S7, S8 or S9); it may be cut short"};
      EXPECT_EQ(check.warnings, c.warned ? warning : std::vector<std::string>{});
    }
  }
  // A refused file carries its error alone.
  TempFile empty("S00600004844521B\n");
  const RomCheck refused = CheckRomFile(empty.path(), RomPath::kRecords);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.warnings.empty());
}

TEST(CheckRomFile, DataPastTheTopOfTheAddressSpace) {
  TempFile file(S3(0xFFFFFFFE, "abc") + "\n");
  const RomCheck c = CheckRomFile(file.path(), RomPath::kRecords);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(FormatRomCheckError(c), "line 1: data runs past address 0xFFFFFFFF");
}

// A file that would program nothing must not pass: the load erases the board
// only after the check.
TEST(CheckRomFile, FileWithoutDataIsRefusedOnEveryPath) {
  for (const std::string& text : {std::string(), std::string("S00600004844521B\nS70500000000FA\n"),
                                  S3(0x400000, "") + "\n"}) {
    TempFile file(text);
    for (const RomPath romPath : {RomPath::kRecords, RomPath::kFlat}) {
      const RomCheck c = CheckRomFile(file.path(), romPath);
      EXPECT_FALSE(c.ok) << "path " << static_cast<int>(romPath) << ": " << text;
      EXPECT_EQ(FormatRomCheckError(c), std::string(file.path()) + " holds no data records");
    }
  }
  // Text without a single record: the record reader skips it all, so it is
  // refused for holding nothing (the flat loader already refuses its first line).
  TempFile prose("hello\nworld\n");
  EXPECT_EQ(FormatRomCheckError(CheckRomFile(prose.path(), RomPath::kRecords)), std::string(prose.path()) + " holds no data records");
  EXPECT_EQ(FormatRomCheckError(CheckRomFile(prose.path(), RomPath::kFlat)), "line 1: line does not begin with S");
}

// What each path refuses that the flat loader alone would let through or
// misname: records with faulty checksums, S1 and S2 records on the flat path
// (the loader ends its reading there, leaving their data and all that
// follows out of the flash), and files that are not S-record text at all.
TEST(CheckRomFile, RefusesWhatWouldNotProgramAsWritten) {
  const std::string a = S3(0x400000, "ab") + "\n";  // S307004000006162F5
  const std::string s1 = "S1050100636432\n";
  const std::string s2 = "S2064001006364F1\n";
  const std::string notS3 = "record: kind 8 takes S3 data records only";
  const std::string binary = " looks like a binary file, not S-record text";
  const std::string intelHex = " looks like Intel HEX, not Motorola S-records";
  struct Want {
    int line = 0;
    std::string reason;  // empty: the check passes; at line 0, after the path
  };
  struct Case {
    const char* name;
    std::string content;
    Want flat;
    Want records;
  };
  const Case cases[] = {
      {"good flat file", "S00600004844521B\n" + a + "S5030001FB\nS9030000FC\n", {}, {}},
      {"S6 and S8 end it too", a + "S604000001FA\nS804000000FB\n" + s2, {}, {}},
      {"bad checksum", a + "S306004000107832\n", {2, "checksum mismatch (32 != 31)"},
       {2, "checksum mismatch (32 != 31)"}},
      // Count 06 on a line carrying two data bytes: the first is taken for the
      // checksum.
      {"count short of the data", a + "S306004000107879B7\n", {2, "checksum mismatch (79 != 31)"},
       {2, "checksum mismatch (79 != 31)"}},
      {"S1 alone", "S00600004844521B\n" + s1, {2, "S1 " + notS3}, {}},
      {"S2 alone", s2, {1, "S2 " + notS3}, {}},
      {"S1 after S3 data", a + s1 + a, {2, "S1 " + notS3}, {}},
      {"S2 after S3 data", a + s2 + "S9030000FC\n", {2, "S2 " + notS3}, {}},
      {"Intel HEX after blank lines", "\r\n \t\n:0100000041BE\n:00000001FF\n", {0, intelHex}, {0, intelHex}},
      {"NUL byte", a + std::string(1, '\0') + "\n" + a, {0, binary}, {0, binary}},
      {"escape byte", "\x1B[1m" + a, {0, binary}, {0, binary}},
      {"tab and CR LF are text", "S00600004844521B\t\r\n" + a, {}, {}},
      // An editor's end-of-file mark after the text is no sign of a binary
      // file; the flat loader refuses it as a line of its own.
      {"Ctrl-Z at the end", a + "\x1A", {2, "line does not begin with S"}, {}},
      {"Ctrl-Z inside", a + "\x1A\n" + a, {0, binary}, {0, binary}},
  };
  for (const Case& c : cases) {
    TempFile file(c.content);
    for (const RomPath romPath : {RomPath::kFlat, RomPath::kRecords}) {
      const Want& want = romPath == RomPath::kFlat ? c.flat : c.records;
      const RomCheck check = CheckRomFile(file.path(), romPath);
      SCOPED_TRACE(std::string(c.name) + (romPath == RomPath::kFlat ? ", flat" : ", records"));
      EXPECT_EQ(check.ok, want.reason.empty()) << check.error.Text();
      if (want.reason.empty()) continue;
      EXPECT_EQ(check.error.line, want.line);
      EXPECT_EQ(check.error.reason, want.line == 0 ? file.path() + want.reason : want.reason);
    }
  }
}

// A record as the image holds it, its data spelled out.
struct Kept {
  std::uint32_t address;
  std::string data;
  int line;
  bool operator==(const Kept&) const = default;
};

void PrintTo(const Kept& k, std::ostream* os) {
  *os << "{0x" << std::hex << k.address << std::dec << ", \"" << k.data << "\", line " << k.line << "}";
}

// The image's records, after checking that they lie back to back in `bytes`
// in file order and fill it exactly.
std::vector<Kept> KeptRecords(const RomImage& image) {
  std::vector<Kept> out;
  std::uint32_t offset = 0;
  for (const RomRecord& r : image.records) {
    EXPECT_EQ(r.offset, offset) << "record of line " << r.line;
    EXPECT_LE(std::size_t{r.offset} + r.length, image.bytes.size()) << "record of line " << r.line;
    if (std::size_t{r.offset} + r.length > image.bytes.size()) break;
    out.push_back({r.address, std::string(reinterpret_cast<const char*>(image.Data(r)), r.length), r.line});
    offset += r.length;
  }
  EXPECT_EQ(offset, image.bytes.size());
  return out;
}

std::string WithEndings(const std::vector<std::string>& lines, const std::string& ending) {
  std::string out;
  for (const std::string& l : lines) out += l + ending;
  return out;
}

TEST(CheckRomFile, ImageHoldsTheRecordsWithTheirSourceLines) {
  // Passed-over lines between records, a length-0 record, a line the line
  // counter takes as two pieces, and records after the end record.
  const std::vector<std::string> recordLines = {
      "S00600004844521B",
      "# built by hand",
      "",
      test::MakeRecord('1', 0x1000, 2, "ab"),
      S3(0x400000, ""),
      std::string(300, 'x'),
      test::MakeRecord('2', 0x4A0000, 3, std::string("\0\xFF", 2)),
      S3(0x80000000, "cde"),
      "S5030004F8",
      S3(0x500000, "late"),
  };
  const std::vector<Kept> wantRecords = {
      {0x1000, "ab", 4}, {0x400000, "", 5}, {0x4A0000, std::string("\0\xFF", 2), 7}, {0x80000000, "cde", 8}};
  // The flat path: S0 passed over, length-0 records anywhere, S7 ends.
  const std::vector<std::string> flatLines = {
      "S00600004844521B", S3(0x400010, "fg"), S3(0x10, ""), "S00600004844521B",
      S3(0x400000, "h"),  "S70500000000FA",  S3(0x400020, "late"),
  };
  const std::vector<Kept> wantFlat = {{0x400010, "fg", 2}, {0x10, "", 3}, {0x400000, "h", 5}};
  for (const std::string ending : {"\n", "\r\n"}) {
    SCOPED_TRACE(ending == "\n" ? "LF" : "CR LF");
    TempFile records(WithEndings(recordLines, ending));
    const RomCheck r = CheckRomFile(records.path(), RomPath::kRecords);
    ASSERT_TRUE(r.ok) << r.error.Text();
    EXPECT_EQ(KeptRecords(r.image), wantRecords);
    EXPECT_EQ(r.image.path, records.path());
    EXPECT_EQ(r.image.romPath, RomPath::kRecords);
    EXPECT_EQ(r.image.lines, 11);  // the 300-character line is two pieces
    EXPECT_EQ(r.image.lines, CountRomLines(records.path()));
    EXPECT_EQ(r.ProgressMaximum(), r.image.lines);
    EXPECT_EQ(r.records, 4);
    EXPECT_EQ(r.endLine, 9);

    TempFile flat(WithEndings(flatLines, ending));
    const RomCheck f = CheckRomFile(flat.path(), RomPath::kFlat);
    ASSERT_TRUE(f.ok) << f.error.Text();
    EXPECT_EQ(KeptRecords(f.image), wantFlat);
    EXPECT_EQ(f.image.romPath, RomPath::kFlat);
    EXPECT_EQ(f.image.lines, 7);
    EXPECT_EQ(f.image.lines, CountRomLines(flat.path()));
    EXPECT_EQ(f.flatBlocks, 1u);
    EXPECT_EQ(f.ProgressMaximum(), 1);
  }
}

TEST(CheckRomFile, RefusedImageHoldsTheRecordsBeforeTheFault) {
  std::string bad = S3(0x400010, "x");
  bad.back() = bad.back() == '0' ? '1' : '0';
  const std::string a = S3(0x400000, "a") + "\n";
  struct Case {
    const char* name;
    std::string content;
    RomPath romPath;
    DecodeError error;  // the reason's beginning
    std::vector<Kept> records;
  };
  const Case cases[] = {
      {"checksum", "\n" + a + bad + "\n" + a, RomPath::kRecords, {3, "checksum mismatch ("}, {{0x400000, "a", 2}}},
      {"line too long", a + std::string(516, 'S') + "\n", RomPath::kRecords, {2, "longer than 515 characters"},
       {{0x400000, "a", 1}}},
      {"address overflow", a + S3(0xFFFFFFFE, "abc") + "\n" + a, RomPath::kRecords,
       {2, "data runs past address 0xFFFFFFFF"}, {{0x400000, "a", 1}}},
      {"outside the window", a + S3(0x400000, "") + "\n" + S3(0x480000, "b") + "\n", RomPath::kFlat,
       {3, "data at 0x480000..0x480000 outside 0x400000..0x47FFFF"}, {{0x400000, "a", 1}, {0x400000, "", 2}}},
      {"not an S line", a + a + ":00\n", RomPath::kFlat, {3, "line does not begin with S"},
       {{0x400000, "a", 1}, {0x400000, "a", 2}}},
      {"S2 after S3 data", a + test::MakeRecord('2', 0x400100, 3, "b") + "\n" + a, RomPath::kFlat,
       {2, "S2 record: kind 8 takes S3 data records only"}, {{0x400000, "a", 1}}},
  };
  for (const Case& c : cases) {
    TempFile file(c.content);
    const RomCheck check = CheckRomFile(file.path(), c.romPath);
    EXPECT_FALSE(check.ok) << c.name;
    EXPECT_EQ(check.error.line, c.error.line) << c.name;
    EXPECT_EQ(check.error.reason.rfind(c.error.reason, 0), 0u) << c.name << ": " << check.error.reason;
    EXPECT_EQ(KeptRecords(check.image), c.records) << c.name;
    EXPECT_EQ(check.image.lines, CountRomLines(file.path())) << c.name;
  }
}

// What the check holds is what the file readers deliver: the record reader's
// records with their lines, the flat loader's image and blocks.
TEST(CheckRomFile, ImageAgreesWithTheFileReaders) {
  const std::string a = S3(0x400000, "abcd");
  std::string longLine;
  for (int i = 0; i < 3; ++i) longLine += S3(0x400100 + 0x40 * i, std::string(60, static_cast<char>('k' + i))) + "\n";
  const struct {
    std::string content;
    // The flat loader takes an S1 line for the end of the records; the check
    // refuses the file there, holding the records the loader stored.
    bool checkRefusesS1 = false;
  } cases[] = {
      {"S00600004844521B\n" + a + "\n" + S3(0x400002, "XY") + "\n" + S3(0x47FFF0, std::string(16, 'e')) +
       "\nS70500000000FA\n"},
      {a + "\r\n\r\n" + S3(0x400080, "") + "\r\n" + S3(0x400081, "q")},  // no final newline
      {longLine + a + "\n"},                                              // 134-character lines
      {a + "\n" + S3(0x400800, "z") + "\n" + S3(0x3FFFFF, "zz") + "\n"},  // flat: refused third line
      {a + "\nS1050100A1B2A7\n" + S3(0x400004, "ef") + "\n", true},       // records: checksum
      {a + "\n" + test::MakeRecord('1', 0x0100, 2, "\xA1\xB2") + "\n" + S3(0x400010, "g") + "\n", true},
      {""},
  };
  for (const auto& [content, checkRefusesS1] : cases) {
    SCOPED_TRACE(content.substr(0, 40));
    TempFile file(content);

    const RomCheck records = CheckRomFile(file.path(), RomPath::kRecords);
    std::vector<Kept> delivered;
    SRecordReader reader(file.path());
    std::uint8_t data[kMaxRecordData];
    std::uint32_t address = 0;
    int length = 0;
    while (reader.ReadRecord(address, length, data) == 0) {
      delivered.push_back({address, std::string(reinterpret_cast<char*>(data), length), reader.LineNumber()});
    }
    EXPECT_EQ(KeptRecords(records.image), delivered);
    if (reader.StopKind() == RecordStop::kError) {
      EXPECT_EQ(records.error.Text(), reader.StopError().Text());
    }
    EXPECT_EQ(records.image.lines, CountRomLines(file.path()));

    const RomCheck flat = CheckRomFile(file.path(), RomPath::kFlat);
    FlatImage fromFile;
    DecodeError fileWhy;
    const bool fileLoaded = fromFile.LoadFlatImage(file.path(), &fileWhy);
    EXPECT_EQ(flat.ok, fileLoaded && fromFile.FlatBlockCount() > 0 && !checkRefusesS1);
    if (!fileLoaded) {
      EXPECT_EQ(flat.error.Text(), fileWhy.Text());
    } else if (checkRefusesS1) {
      EXPECT_EQ(flat.error.Text(), "line 2: S1 record: kind 8 takes S3 data records only");
    }
    FlatImage fromCheck;
    DecodeError why;
    ASSERT_TRUE(fromCheck.LoadFlatImage(flat.image, &why)) << why.Text();
    ASSERT_NE(fromFile.flatImage, nullptr);
    EXPECT_EQ(fromCheck.flatEnd, fromFile.flatEnd);
    EXPECT_EQ(fromCheck.FlatBlockCount(), fromFile.FlatBlockCount());
    EXPECT_EQ(fromCheck.FlatBlockCount(), flat.flatBlocks);
    EXPECT_EQ(std::memcmp(fromCheck.flatImage.get(), fromFile.flatImage.get(), kFlatSize), 0);
    std::uint8_t a1[kFlatBlock], a2[kFlatBlock];
    std::uint32_t at1 = 0, at2 = 0;
    std::uint32_t blocks = 0;
    for (;;) {
      const int r1 = fromCheck.NextFlatBlock(at1, a1);
      const int r2 = fromFile.NextFlatBlock(at2, a2);
      ASSERT_EQ(r1, r2);
      EXPECT_EQ(at1, at2);
      if (r1 == 0) break;
      EXPECT_EQ(std::memcmp(a1, a2, kFlatBlock), 0) << "block at 0x" << std::hex << at1;
      ++blocks;
    }
    EXPECT_EQ(blocks, flat.flatBlocks);
  }
}

TEST(CheckRomFile, FilesThatCannotBeReadAreRefused) {
  const std::string dir = ::testing::TempDir();
  struct Case {
    const char* name;
    const char* path;
    std::string reason;
  };
  const Case cases[] = {
      {"missing", "/nonexistent/vadra.rom", "cannot open /nonexistent/vadra.rom: No such file or directory"},
      {"directory", dir.c_str(), "cannot open " + dir + ": Is a directory"},
      {"no path", nullptr, "no ROM file named"},
  };
  for (const Case& c : cases) {
    for (const RomPath romPath : {RomPath::kRecords, RomPath::kFlat}) {
      const RomCheck check = CheckRomFile(c.path, romPath);
      EXPECT_FALSE(check.ok) << c.name;
      EXPECT_EQ(FormatRomCheckError(check), c.reason) << c.name;
      EXPECT_EQ(check.image.romPath, romPath) << c.name;
      EXPECT_TRUE(check.image.records.empty()) << c.name;
      EXPECT_EQ(check.image.lines, 0) << c.name;
    }
  }
}

// A file over the limit is refused before it is read (a sparse file: no
// disk is used for its size).
TEST(CheckRomFile, FileOverTheSizeLimitIsRefused) {
  TempFile file(S3(0x400000, "a") + "\n");
  ASSERT_EQ(::truncate(file.path(), static_cast<off_t>(kMaxRomFileBytes + 1)), 0);
  for (const RomPath romPath : {RomPath::kRecords, RomPath::kFlat}) {
    const RomCheck check = CheckRomFile(file.path(), romPath);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(FormatRomCheckError(check),
              std::string(file.path()) + " is larger than " + std::to_string(kMaxRomFileBytes) + " bytes");
    EXPECT_TRUE(check.image.records.empty());
    EXPECT_EQ(check.records, 0);
  }
}

#ifndef _WIN32  // FIFOs and /dev are POSIX things
// A FIFO with no writer would hold a plain open() for ever; a device or a
// socket need never end. Refused at once, with the name.
TEST(CheckRomFile, OnlyARegularFileIsRead) {
  const std::string fifo = ::testing::TempDir() + "vadra_srec_fifo_" + std::to_string(::getpid());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {fifo, fifo + " is not a regular file"},
      {"/dev/null", "/dev/null is not a regular file"},
      {"/", "cannot open /: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    for (const RomPath romPath : {RomPath::kRecords, RomPath::kFlat}) {
      const auto t0 = std::chrono::steady_clock::now();
      const RomCheck check = CheckRomFile(c.path.c_str(), romPath);
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
      EXPECT_FALSE(check.ok);
      EXPECT_EQ(check.error.Text(), c.reason);
    }
    EXPECT_EQ(CountRomLines(c.path.c_str()), 0);
  }
  ::unlink(fifo.c_str());
}
#endif

}  // namespace
}  // namespace vadra
