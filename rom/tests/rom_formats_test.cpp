// ROM files in Intel HEX, raw binary and ELF, written by real writers at
// build time: which format a file's content shows, the same bytes as the
// S-records made from the same data, and errors that name their line or
// file offset.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "temp_file.h"
#include "vadra/rom/rom_check.h"
#include "vadra/rom/rom_format.h"

namespace vadra {
namespace {

using test::TempFile;
using Memory = std::map<std::uint32_t, std::uint8_t>;

std::string Fixture(const std::string& name) { return std::string(VADRA_FORMAT_FIXTURES) + "/" + name; }

std::string ReadFixture(const std::string& name) {
  std::ifstream in(Fixture(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Skips the test when a writer was not installed at build time.
#define REQUIRE_FIXTURE(name)                                                              \
  if (ReadFixture(name).empty()) {                                                         \
    GTEST_SKIP() << name << " was not made (srec_cat or the m68k binutils missing)";      \
  }

Memory Held(const RomCheck& check) {
  Memory m;
  for (const RomRecord& r : check.image.records) {
    for (int i = 0; i < r.length; ++i) EXPECT_TRUE(m.emplace(r.address + i, check.image.Data(r)[i]).second);
  }
  return m;
}

RomCheck Read(const std::string& name, RomInput input = {}, RomPath path = RomPath::kRecords) {
  return CheckRomFile(Fixture(name).c_str(), path, input);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// An Intel HEX line with its checksum worked out again after an edit.
std::string WithChecksum(std::string line) {
  line.resize(line.size() - 2);
  unsigned sum = 0;
  for (std::size_t i = 1; i + 1 < line.size(); i += 2) sum += std::stoul(line.substr(i, 2), nullptr, 16);
  char cs[4];
  std::snprintf(cs, sizeof cs, "%02X", (0x100u - (sum & 0xFFu)) & 0xFFu);
  return line + cs;
}

TEST(RomFormat, RecognisedFromTheContent) {
  const struct {
    std::string content;
    RomFormat format;
  } cases[] = {
      {std::string("\x7F" "ELF\x01\x02\x01\0", 8), RomFormat::kElf},
      {"\x7F" "EL", RomFormat::kBinary},
      {":00000001FF\n", RomFormat::kIntelHex},
      {"\r\n \t\n:00000001FF\n", RomFormat::kIntelHex},
      {"S00600004844521B\n", RomFormat::kSRecords},
      {"\n  S9030000FC\n", RomFormat::kSRecords},
      {"SX0600\n", RomFormat::kBinary},
      {"S", RomFormat::kBinary},
      {std::string("\0\x01\x02", 3), RomFormat::kBinary},
      {"hello\n", RomFormat::kBinary},
      // Nothing but blanks is refused as S-records are, as holding no data.
      {"", RomFormat::kSRecords},
      {" \r\n", RomFormat::kSRecords},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.content));
    EXPECT_EQ(RecogniseRomFormat(c.content), c.format);
    TempFile file(c.content);
    EXPECT_EQ(RecogniseRomFile(file.path()), c.format);
  }
  EXPECT_EQ(RecogniseRomFile("/nonexistent/vadra.rom"), std::nullopt);
}

TEST(RomFormat, AGivenFormatOverridesTheContent) {
  const std::string hex = ":0400000041424344F2\n:00000001FF\n";
  const std::string srec = "S00600004844521B\nS107000041424344EE\n";
  TempFile hexFile(hex), srecFile(srec);
  const std::string hexPath = hexFile.path();
  const struct {
    const char* name;
    const char* path;
    RomInput input;
    const char* error;  // null: read, the file's bytes from 0x1000
  } cases[] = {
      // The S-record reader's own refusal, as for any file given it.
      {"Intel HEX as S-records", hexFile.path(), {RomFormat::kSRecords, {}},
       "looks like Intel HEX, not Motorola S-records"},
      {"S-records as Intel HEX", srecFile.path(), {RomFormat::kIntelHex, {}}, "line 1: line does not begin with ':'"},
      {"S-records as ELF", srecFile.path(), {RomFormat::kElf, {}},
       ElfRomFilesSupported() ? "offset 0x0: not an ELF file (no ELF magic)"
                              : "ELF ROM files are not supported in this build"},
      {"Intel HEX as binary", hexFile.path(), {RomFormat::kBinary, 0x1000}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RomCheck check = CheckRomFile(c.path, RomPath::kRecords, c.input);
    EXPECT_EQ(check.format, c.input.format);
    if (c.error == nullptr) {
      ASSERT_TRUE(check.ok) << check.error.Text();
      EXPECT_EQ(std::string(check.image.bytes.begin(), check.image.bytes.end()), hex);
      EXPECT_EQ(check.ranges, (std::vector<RomRange>{{0x1000, 0x1000 + static_cast<std::uint32_t>(hex.size()) - 1}}));
    } else {
      EXPECT_FALSE(check.ok);
      EXPECT_NE(check.error.Text().find(c.error), std::string::npos) << check.error.Text();
    }
  }
  // Recognised, the same file reads as what it is.
  const RomCheck autoHex = CheckRomFile(hexFile.path(), RomPath::kRecords, {});
  ASSERT_TRUE(autoHex.ok) << autoHex.error.Text();
  EXPECT_EQ(autoHex.format, RomFormat::kIntelHex);
  EXPECT_EQ(FormatRomCheckSummary(autoHex),
            "read as Intel HEX\n1 data records\n0x00000000..0x00000003  4 bytes\nrecords end at line 2\n4 data bytes\n");
}

// Every Intel HEX variant the writers make holds what the S-records they
// were made from (or the ELF's own S-records) hold.
TEST(IntelHex, HoldsWhatTheSRecordsHold) {
  const struct {
    const char* hex;
    const char* srec;
    const char* addressing;  // a record type the file must show
  } cases[] = {
      {"low_segment.hex", "low.s37", ":02000002"},
      {"low_linear.hex", "low.s37", ":02000004"},
      {"rom_400000_16.hex", "rom_400000.s37", ":02000004"},
      {"rom_400000_255.hex", "rom_400000.s37", ":FF"},
      {"rom_C00000_objcopy.hex", "rom_C00000.s37", ":02000004"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    REQUIRE_FIXTURE(c.hex);
    const std::string text = ReadFixture(c.hex);
    EXPECT_NE(text.find(c.addressing), std::string::npos) << "the fixture does not show what it is for";
    const RomCheck hex = Read(c.hex);
    const RomCheck srec = Read(c.srec, {RomFormat::kSRecords, {}});
    ASSERT_TRUE(hex.ok) << hex.error.Text();
    ASSERT_TRUE(srec.ok) << srec.error.Text();
    EXPECT_EQ(hex.format, RomFormat::kIntelHex);
    EXPECT_EQ(Held(hex), Held(srec));
    EXPECT_EQ(hex.ranges, srec.ranges);
    EXPECT_EQ(hex.endLine, static_cast<int>(Lines(text).size()));  // the end-of-file record
    const std::vector<std::string> lines = Lines(text);
    for (const RomRecord& r : hex.image.records) {
      ASSERT_LE(r.length, 245);
      // The record's line is the data record that holds its first byte.
      ASSERT_GE(r.line, 1);
      ASSERT_LE(r.line, static_cast<int>(lines.size()));
      EXPECT_EQ(lines[r.line - 1].substr(7, 2), "00") << "line " << r.line;
    }
    EXPECT_EQ(hex.image.lines, static_cast<int>(hex.image.records.size()));
  }
}

// A record running past offset 0xFFFF goes on at the start of its segment
// under segment addressing, and on upwards under linear addressing.
TEST(IntelHex, OffsetsWrapInsideASegmentOnly) {
  const std::string data = ":10FFF800000102030405060708090A0B0C0D0E0F00";
  const struct {
    std::string base;
    std::vector<RomRange> ranges;
  } cases[] = {
      {WithChecksum(":020000021000EC"), {{0x1FFF8, 0x1FFFF}, {0x10000, 0x10007}}},
      {WithChecksum(":02000004000100"), {{0x1FFF8, 0x20007}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    TempFile file(c.base + "\n" + WithChecksum(data) + "\n:00000001FF\n");
    const RomCheck check = CheckRomFile(file.path(), RomPath::kRecords, {});
    ASSERT_TRUE(check.ok) << check.error.Text();
    EXPECT_EQ(check.ranges, c.ranges);
    EXPECT_EQ(Held(check).at(c.ranges.back().last), 0x0F);
  }
}

TEST(Binary, HoldsEveryByteFromItsBase) {
  REQUIRE_FIXTURE("rom_400000.bin");
  const std::string bytes = ReadFixture("rom_400000.bin");
  const RomCheck bin = Read("rom_400000.bin", {RomFormat::kAuto, 0x400000});
  ASSERT_TRUE(bin.ok) << bin.error.Text();
  EXPECT_EQ(bin.format, RomFormat::kBinary);
  EXPECT_EQ(bin.dataBytes, bytes.size());
  EXPECT_EQ(bin.ranges, (std::vector<RomRange>{{0x400000, 0x400000 + static_cast<std::uint32_t>(bytes.size()) - 1}}));
  // The S-records' bytes where they have one; the writer's fill elsewhere.
  const Memory srec = Held(Read("rom_400000.s37", {RomFormat::kSRecords, {}}));
  for (const auto& [address, value] : Held(bin)) {
    const auto it = srec.find(address);
    ASSERT_EQ(value, it == srec.end() ? 0xFF : it->second) << std::hex << address;
  }
  // Chunk numbers as lines, every chunk but the last full.
  const auto& records = bin.image.records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].line, static_cast<int>(i) + 1);
    EXPECT_EQ(records[i].fileOffset, i * 245);
    if (i + 1 < records.size()) {
      EXPECT_EQ(records[i].length, 245);
    }
  }
  EXPECT_EQ(bin.image.lines, static_cast<int>(records.size()));
}

TEST(Elf, LoadsItsSegmentsAtTheirPhysicalAddresses) {
  REQUIRE_FIXTURE("rom_C00000.elf");
  const RomCheck elf = Read("rom_C00000.elf");
  EXPECT_EQ(elf.format, RomFormat::kElf);
  if (!ElfRomFilesSupported()) {
    EXPECT_EQ(elf.error.Text(), "ELF ROM files are not supported in this build");
    return;
  }
  ASSERT_TRUE(elf.ok) << elf.error.Text();
  // objcopy's S-records of the same file put .data at its load address too
  // (0xC01345, not its run address 0x20000).
  const RomCheck srec = Read("rom_C00000.s37", {RomFormat::kSRecords, {}});
  EXPECT_EQ(Held(elf), Held(srec));
  ASSERT_EQ(elf.ranges.size(), 2u);
  EXPECT_EQ(elf.ranges[1].first, 0xC01345u);
  EXPECT_EQ(FormatRomCheckSummary(elf).rfind("read as ELF\n", 0), 0u);
}

// Bytes of an ELF file laid out by hand, each field at its offset.
void Put(std::string& bytes, std::size_t at, std::uint64_t value, int size, bool bigEndian) {
  if (bytes.size() < at + size) bytes.resize(at + size, '\0');
  for (int i = 0; i < size; ++i) {
    const int shift = 8 * (bigEndian ? size - 1 - i : i);
    bytes[at + i] = static_cast<char>((value >> shift) & 0xFF);
  }
}

// A 32-bit ELF executable of one loadable segment: 16 bytes of code from
// file offset 0x54 at 0x400000. Big-endian for the 68000 (machine 4) unless
// told otherwise.
std::string Elf32(int machine = 4, bool bigEndian = true) {
  std::string e = std::string("\x7F" "ELF\x01", 5) + (bigEndian ? '\x02' : '\x01') + '\x01';
  const auto put = [&e, bigEndian](std::size_t at, std::uint64_t v, int size) { Put(e, at, v, size, bigEndian); };
  put(16, 2, 2);          // e_type: ET_EXEC
  put(18, machine, 2);    // e_machine
  put(20, 1, 4);          // e_version
  put(24, 0x400000, 4);   // e_entry
  put(28, 52, 4);         // e_phoff
  put(40, 52, 2);         // e_ehsize
  put(42, 32, 2);         // e_phentsize
  put(44, 1, 2);          // e_phnum
  put(52, 1, 4);          // p_type: PT_LOAD
  put(56, 0x54, 4);       // p_offset
  put(60, 0x400000, 4);   // p_vaddr
  put(64, 0x400000, 4);   // p_paddr
  put(68, 16, 4);         // p_filesz
  put(72, 16, 4);         // p_memsz
  put(76, 5, 4);          // p_flags: R X
  put(80, 4, 4);          // p_align
  for (int i = 0; i < 16; ++i) e.push_back(static_cast<char>(0x4E + i));
  return e;
}

// A 64-bit little-endian x86-64 executable of one loadable segment.
std::string ElfX86_64() {
  std::string e = std::string("\x7F" "ELF\x02\x01\x01", 7);
  const auto put = [&e](std::size_t at, std::uint64_t v, int size) { Put(e, at, v, size, false); };
  put(16, 2, 2);
  put(18, 62, 2);
  put(20, 1, 4);
  put(24, 0x401000, 8);
  put(32, 64, 8);         // e_phoff
  put(52, 64, 2);         // e_ehsize
  put(54, 56, 2);         // e_phentsize
  put(56, 1, 2);          // e_phnum
  put(64, 1, 4);          // p_type
  put(68, 5, 4);          // p_flags
  put(72, 0x78, 8);       // p_offset
  put(80, 0x401000, 8);   // p_vaddr
  put(88, 0x401000, 8);   // p_paddr
  put(96, 8, 8);          // p_filesz
  put(104, 8, 8);         // p_memsz
  e.append("\x31\xC0\xC3\x90\x90\x90\x90\x90", 8);
  return e;
}

// Only a 32-bit big-endian file for the 68000 family is a program the
// boards run; each other header is refused by what it shows, at its offset.
TEST(Elf, RefusesWhatIsNotA68000ProgramImage) {
  if (!ElfRomFilesSupported()) GTEST_SKIP() << "ELF ROM files are not supported in this build";
  const auto edited = [](std::function<void(std::string&)> edit) {
    std::string e = Elf32();
    edit(e);
    return e;
  };
  const struct {
    const char* name;
    std::string content;
    const char* error;  // null: read
  } cases[] = {
      {"a 68000 program", Elf32(), nullptr},
      {"x86-64", ElfX86_64(), "offset 0x4: a 64-bit ELF file; the boards take 32-bit 68000 programs"},
      {"80386", Elf32(3, false), "offset 0x5: a little-endian ELF file; 68000 programs are big-endian"},
      {"68000 little-endian", Elf32(4, false), "offset 0x5: a little-endian ELF file; 68000 programs are big-endian"},
      {"PowerPC", Elf32(20), "offset 0x12: an ELF file for PowerPC (machine 20), not for the 68000 family (machine 4)"},
      {"unnamed machine", Elf32(2), "offset 0x12: an ELF file for machine 2, not for the 68000 family (machine 4)"},
      {"no class", edited([](std::string& e) { e[4] = '\x00'; }), "offset 0x4: unknown ELF class"},
      {"no encoding", edited([](std::string& e) { e[5] = '\x03'; }), "offset 0x5: unknown ELF data encoding 3"},
      {"header size", edited([](std::string& e) { Put(e, 40, 64, 2, true); }),
       "offset 0x28: the ELF header says it is 64 bytes long; a 32-bit ELF header is 52"},
      {"entry size", edited([](std::string& e) { Put(e, 42, 16, 2, true); }),
       "offset 0x2A: program header entries of 16 bytes; a 32-bit ELF file's are 32"},
      {"file bytes past memory", edited([](std::string& e) { Put(e, 72, 8, 4, true); }),
       "offset 0x34: segment 0 holds 16 bytes in the file but takes only 8 in memory"},
      // Memory beyond the file's bytes (.bss) is reserved, not programmed.
      {"memory past file bytes", edited([](std::string& e) { Put(e, 72, 0x100, 4, true); }), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(c.content);
    const RomCheck check = CheckRomFile(file.path(), RomPath::kRecords, {});
    EXPECT_EQ(check.format, RomFormat::kElf);
    if (c.error == nullptr) {
      ASSERT_TRUE(check.ok) << check.error.Text();
      EXPECT_EQ(check.ranges, (std::vector<RomRange>{{0x400000, 0x40000F}}));
    } else {
      EXPECT_FALSE(check.ok);
      EXPECT_EQ(check.error.Text(), c.error);
      EXPECT_TRUE(check.image.records.empty());
    }
  }
}

struct ErrorCase {
  const char* name;
  std::function<std::string()> content;  // empty: the writer's file was not made
  RomInput input;
  RomPath path;
  std::vector<std::string> says;  // the error text begins with the first and holds the others
};

TEST(RomFormatErrors, NameTheirLineOrOffset) {
  const std::vector<std::string> hex = Lines(ReadFixture("rom_400000_16.hex"));
  const std::string elf = ReadFixture("rom_400000.elf");
  const std::string bin = ReadFixture("rom_400000.bin");
  if (hex.size() < 6 || elf.empty() || bin.empty()) GTEST_SKIP() << "fixtures not made";
  // Line 1 sets the linear base; lines 2 on hold 16 data bytes each.
  const auto hexWith = [hex](std::function<void(std::vector<std::string>&)> edit) {
    return [hex, edit] {
      std::vector<std::string> lines = hex;
      edit(lines);
      return Joined(lines);
    };
  };
  const RomInput ihex{RomFormat::kIntelHex, {}};
  const RomInput asElf{RomFormat::kElf, {}};
  const std::vector<ErrorCase> cases = {
      {"checksum", hexWith([](auto& l) { l[2].back() = l[2].back() == '0' ? '1' : '0'; }), {}, RomPath::kRecords,
       {"line 3: checksum mismatch ("}},
      {"record type", hexWith([](auto& l) { l[1] = WithChecksum(l[1].substr(0, 7) + "06" + l[1].substr(9)); }), {},
       RomPath::kRecords, {"line 2: unknown record type 06"}},
      {"odd digits", hexWith([](auto& l) { l[1].erase(20, 1); }), {}, RomPath::kRecords,
       {"line 2: odd number of hex digits (41)"}},
      {"count", hexWith([](auto& l) { l[1].erase(20, 2); }), {}, RomPath::kRecords,
       {"line 2: count 10 needs 42 hex digits, the line has 40"}},
      {"digit", hexWith([](auto& l) { l[1][11] = 'G'; }), {}, RomPath::kRecords,
       {"line 2: non-hex character 'G' at column 12"}},
      {"count of a base record", hexWith([](auto& l) { l[0] = WithChecksum(":0300000400400000"); }), {},
       RomPath::kRecords, {"line 1: record type 04 carries 2 data bytes, not 3"}},
      {"not a record", hexWith([](auto& l) { l.insert(l.begin() + 1, "S00600004844521B"); }), {}, RomPath::kRecords,
       {"line 2: line does not begin with ':'"}},
      {"line length", hexWith([](auto& l) { l[1] += std::string(500, '0'); }), {}, RomPath::kRecords,
       {"line 2: longer than 521 characters"}},
      {"overlap", hexWith([](auto& l) { l.insert(l.begin() + 5, l[2]); }), {}, RomPath::kRecords,
       {"line 6: data at 0x00400010..0x0040001F also written by line 3"}},
      {"cut short", hexWith([](auto& l) { l.pop_back(); }), {}, RomPath::kRecords,
       {"line ", ": no end-of-file record (type 01): the file may be cut short"}},
      {"past 4 GB", [] { return std::string(":02000004FFFFFC\n:10FFF800000102030405060708090A0B0C0D0E0F81\n"); },
       ihex, RomPath::kRecords, {"line 2: data runs past address 0xFFFFFFFF"}},
      {"outside the flat window", hexWith([](auto& l) { l[0] = WithChecksum(":020000040050AA"); }), {},
       RomPath::kFlat, {"line 2: data at 0x500000..0x50000F outside 0x400000..0x47FFFF"}},
      {"binary without a base", [bin] { return bin; }, {}, RomPath::kRecords, {"a binary ROM file needs --base ADDR"}},
      {"empty binary", [] { return std::string(); }, {RomFormat::kBinary, 0x400000}, RomPath::kRecords,
       {"offset 0x0: the binary file is empty"}},
      {"binary past 4 GB", [bin] { return bin; }, {RomFormat::kAuto, 0xFFFFF000}, RomPath::kRecords,
       {"offset 0x1000: from base 0xFFFFF000 the data run past address 0xFFFFFFFF"}},
      {"binary outside the flat window", [bin] { return bin; }, {RomFormat::kBinary, 0x47FFF0}, RomPath::kFlat,
       {"offset 0x0: data at 0x47FFF0..0x4800E4 outside 0x400000..0x47FFFF"}},
      {"base for Intel HEX", hexWith([](auto&) {}), {RomFormat::kAuto, 0x400000}, RomPath::kRecords,
       {"--base applies only to a binary ROM file"}},
      {"ELF header cut short", [elf] { return elf.substr(0, 40); }, asElf, RomPath::kRecords,
       {"offset 0x0: the ELF header is cut short (40 of 52 bytes)"}},
      {"segment past the end", [elf] { return elf.substr(0, 0x1000); }, asElf, RomPath::kRecords,
       {"offset 0x74: segment 0 runs past the end of the file"}},
      {"overlapping segments", [] { return ReadFixture("overlapping.elf"); }, asElf, RomPath::kRecords,
       {"offset 0x", ": segment 1 writes 0x00400100..0x00400251, as segment 0 does"}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.input.format == RomFormat::kElf && !ElfRomFilesSupported()) continue;
    TempFile file(c.content());
    const RomCheck check = CheckRomFile(file.path(), c.path, c.input);
    EXPECT_FALSE(check.ok);
    const std::string text = check.error.Text();
    EXPECT_EQ(text.rfind(c.says[0], 0), 0u) << text;
    for (std::size_t i = 1; i < c.says.size(); ++i) EXPECT_NE(text.find(c.says[i]), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace vadra
