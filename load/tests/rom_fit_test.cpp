// Whether a ROM file fits a kind's flash: its data inside the chip's window
// (kinds 1 to 8) and inside the window the operator gave (any kind), no
// address given two values; a misfit names its line, addresses and the
// window, and is found before anything is erased.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_target.h"
#include "vadra/load/rom_fit.h"

namespace vadra {
namespace {

using testing::RecordLine;
using testing::S3Lines;
using testing::WriteTempFile;

std::vector<uint8_t> Filled(size_t n, uint8_t b) { return std::vector<uint8_t>(n, b); }

constexpr AddressWindow kUsualRange{0xC00000, 0xC7FFFF};
constexpr char kGiven[] = " given with --flash-range (VADRA_FLASH_RANGE for the windows)";

TEST(RomFit, DataInsideTheFlashOnceEach) {
  const struct {
    const char* what;
    int kind;
    std::optional<AddressWindow> range;
    std::string text;
    std::string error;  // empty: it fits
  } cases[] = {
      {"the first and last 16 bytes of a 512 KB part", 2, {},
       RecordLine('3', 0x400000, Filled(16, 1)) + RecordLine('3', 0x47FFF0, Filled(16, 2)), ""},
      {"below the part", 2, {}, RecordLine('3', 0x3FFFF0, Filled(16, 1)),
       "line 1: data at 0x3FFFF0..0x3FFFFF lie outside the flash of target kind 2 (0x400000..0x47FFFF)"},
      {"across its end", 2, {}, S3Lines(0x400000, 16, 2) + RecordLine('3', 0x47FFF8, Filled(16, 1)),
       "line 3: data at 0x47FFF8..0x480007 lie outside the flash of target kind 2 (0x400000..0x47FFFF)"},
      {"kind 5's part is 1 MB", 5, {}, RecordLine('3', 0x4FFFF0, Filled(16, 1)), ""},
      {"a file for the other family's flash", 1, {}, RecordLine('3', 0xC00000, Filled(16, 1)),
       "line 1: data at 0xC00000..0xC0000F lie outside the flash of target kind 1 (0x400000..0x47FFFF)"},
      {"a range wider than the chip does not widen it", 2, AddressWindow{0x000000, 0xFFFFFF},
       RecordLine('3', 0x480000, Filled(16, 1)),
       "line 1: data at 0x480000..0x48000F lie outside the flash of target kind 2 (0x400000..0x47FFFF)"},
      {"a range inside the chip narrows it", 2, AddressWindow{0x400000, 0x40FFFF},
       RecordLine('3', 0x400000, Filled(16, 1)) + RecordLine('3', 0x40FFF8, Filled(16, 1)),
       "line 2: data at 0x40FFF8..0x410007 lie outside the flash range 0x400000..0x40FFFF" + std::string(kGiven)},
      {"kind 9 knows no window", 9, {},
       RecordLine('3', 0x000000, Filled(16, 1)) + RecordLine('3', 0xD00000, Filled(16, 1)) +
           RecordLine('3', 0xFFFFFFF0, Filled(16, 1)),
       ""},
      {"kind 10 neither", 10, {}, RecordLine('3', 0x400000, Filled(16, 1)), ""},
      {"kind 9 outside the range given", 9, kUsualRange, RecordLine('3', 0xD00000, Filled(16, 1)),
       "line 1: data at 0xD00000..0xD0000F lie outside the flash range 0xC00000..0xC7FFFF" + std::string(kGiven)},
      {"the range's ends are inside it", 9, kUsualRange,
       RecordLine('3', 0xC00000, Filled(16, 1)) + RecordLine('3', 0xC7FFF0, Filled(16, 1)), ""},
      {"one byte below it", 10, kUsualRange, RecordLine('3', 0xBFFFFF, Filled(16, 1)),
       "line 1: data at 0xBFFFFF..0xC0000E lie outside the flash range 0xC00000..0xC7FFFF" + std::string(kGiven)},
      {"a one-byte range", 9, AddressWindow{0xD00000, 0xD00000},
       RecordLine('3', 0xD00000, Filled(1, 1)) + RecordLine('3', 0xD00000, Filled(2, 1)),
       "line 2: data at 0xD00000..0xD00001 lie outside the flash range 0xD00000..0xD00000" + std::string(kGiven)},
      {"an address written twice with the same value", 9, {},
       RecordLine('3', 0xC00000, Filled(16, 7)) + RecordLine('3', 0xC00008, Filled(16, 7)), ""},
      {"an address written twice with different values", 9, {},
       RecordLine('3', 0xC00000, Filled(16, 7)) + RecordLine('3', 0xC00020, Filled(4, 1)) +
           RecordLine('3', 0xC0000C, Filled(8, 9)),
       "line 3: 0xC0000C gets 0x09 here but 0x07 from line 1"},
      {"two values on kind 10, anywhere", 10, {},
       RecordLine('3', 0x1230, Filled(16, 7)) + RecordLine('3', 0x1238, std::vector<uint8_t>{7, 7, 7, 5}),
       "line 2: 0x00123B gets 0x05 here but 0x07 from line 1"},
      {"the first line in the file that clashes, not the lowest address", 9, {},
       RecordLine('3', 0xC00100, Filled(16, 1)) + RecordLine('3', 0xC00000, Filled(16, 2)) +
           RecordLine('3', 0xC00108, Filled(4, 3)) + RecordLine('3', 0xC00004, Filled(4, 4)),
       "line 3: 0xC00108 gets 0x03 here but 0x01 from line 1"},
      {"the clash names the last line that wrote the address", 9, {},
       RecordLine('3', 0xC00000, Filled(16, 7)) + RecordLine('3', 0xC00000, Filled(16, 7)) +
           RecordLine('3', 0xC00004, Filled(1, 9)),
       "line 3: 0xC00004 gets 0x09 here but 0x07 from line 2"},
      {"a record inside a longer one written later", 9, {},
       RecordLine('3', 0xC00008, Filled(4, 1)) + RecordLine('3', 0xC00000, Filled(32, 2)),
       "line 2: 0xC00008 gets 0x02 here but 0x01 from line 1"},
      {"a clash before a line outside the range is met first", 9, kUsualRange,
       RecordLine('3', 0xC00000, Filled(16, 7)) + RecordLine('3', 0xC00000, Filled(16, 8)) +
           RecordLine('3', 0xD00000, Filled(16, 1)),
       "line 2: 0xC00000 gets 0x08 here but 0x07 from line 1"},
      {"a line outside the range before a clash is met first", 9, kUsualRange,
       RecordLine('3', 0xC00000, Filled(16, 7)) + RecordLine('3', 0xD00000, Filled(16, 1)) +
           RecordLine('3', 0xC00000, Filled(16, 8)),
       "line 2: data at 0xD00000..0xD0000F lie outside the flash range 0xC00000..0xC7FFFF" + std::string(kGiven)},
      {"kind 8's flat window holds only 512 KB of its part", 8, {}, RecordLine('3', 0x480000, Filled(16, 1)),
       "line 1: data at 0x480000..0x48000F outside 0x400000..0x47FFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteTempFile("fit.srec", c.text);
    const RomCheck check = CheckRomFileFor(path.c_str(), *FindTargetKind(c.kind), c.range);
    EXPECT_EQ(check.ok, c.error.empty()) << FormatRomCheckError(check);
    EXPECT_EQ(check.ok ? std::string() : FormatRomCheckError(check), c.error);
  }
}

// With no window to size a map of the flash by, the clash search walks the
// records by address: a file of millions of small records in no order, or
// stacked many deep on one address, is still checked at once (a search
// that compared every record with every other would not end in the test's
// time), and the clash at its very end is found.
TEST(RomFit, ManySmallRecordsInAnyOrder) {
  constexpr uint32_t kRecords = 1'000'000, kDeep = 100'000;
  RomCheck check;
  check.ok = true;
  RomImage& rom = check.image;
  const auto add = [&](uint32_t address, uint8_t value, uint16_t length) {
    rom.records.push_back({address, static_cast<uint32_t>(rom.bytes.size()), length,
                           static_cast<int>(rom.records.size()) + 1, 0});
    rom.bytes.insert(rom.bytes.end(), length, value);
  };
  for (uint32_t i = kRecords; i-- > 0;) add(0xC00000 + 4 * i, uint8_t(i), 4);  // downwards
  for (uint32_t i = 0; i < kDeep; ++i) add(0x100, 0x5A, 16);
  EXPECT_TRUE(CheckRomFits(check, *FindTargetKind(9), std::nullopt)) << check.error.reason;

  add(0x10F, 0x5B, 1);
  EXPECT_FALSE(CheckRomFits(check, *FindTargetKind(9), std::nullopt));
  EXPECT_EQ(check.error.line, static_cast<int>(kRecords + kDeep + 1));
  EXPECT_EQ(check.error.reason, "0x00010F gets 0x5B here but 0x5A from line " + std::to_string(kRecords + kDeep));
}

}  // namespace
}  // namespace vadra
