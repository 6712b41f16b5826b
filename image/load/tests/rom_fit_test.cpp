// Whether a ROM file fits a kind's flash: its data inside the kind's part,
// no address given two values; a misfit names its line, addresses and the
// flash, and is found before anything is erased.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_target.h"
#include "vadra/image/rom_fit.h"

namespace vadra {
namespace {

using testing::RecordLine;
using testing::S3Lines;
using testing::WriteTempFile;

// Each record gets one repeated value, so whether two overlapping records agree depends on their
// fill values alone: 7 over 7 fits, 9 over 7 is a conflict at the first shared address.
std::vector<uint8_t> Filled(size_t n, uint8_t b) { return std::vector<uint8_t>(n, b); }

TEST(RomFit, DataInsideTheFlashOnceEach) {
  const struct {
    const char* what;
    int kind;
    std::string text;
    // Compared in full, not searched for a fragment, so a change to the wording, line number or
    // hex format of a message must be made here too.
    std::string error;  // empty: it fits
  } cases[] = {
      {"the first and last 16 bytes of a 512 KB part", 2,
       RecordLine('3', 0x400000, Filled(16, 1)) + RecordLine('3', 0x47FFF0, Filled(16, 2)), ""},
      {"below the part", 2, RecordLine('3', 0x3FFFF0, Filled(16, 1)),
       "line 1: data at 0x3FFFF0..0x3FFFFF lie outside the flash of target kind 2 (0x400000..0x47FFFF)"},
      {"across its end", 2, S3Lines(0x400000, 16, 2) + RecordLine('3', 0x47FFF8, Filled(16, 1)),
       "line 3: data at 0x47FFF8..0x480007 lie outside the flash of target kind 2 (0x400000..0x47FFFF)"},
      {"kind 5's part is 1 MB", 5, RecordLine('3', 0x4FFFF0, Filled(16, 1)), ""},
      {"a file for the other family's flash", 1, RecordLine('3', 0xC00000, Filled(16, 1)),
       "line 1: data at 0xC00000..0xC0000F lie outside the flash of target kind 1 (0x400000..0x47FFFF)"},
      {"a 68000 file on kind 9", 9, S3Lines(0x400000, 16, 1),
       "line 1: data at 0x400000..0x40000F lie outside the flash of target kind 9 (0xC00000..0xC7FFFF)"},
      {"kind 9's part ends at 0xC7FFFF", 9, RecordLine('3', 0xC7FFF0, Filled(16, 1)), ""},
      {"an address written twice with the same value", 9,
       RecordLine('3', 0xC00000, Filled(16, 7)) + RecordLine('3', 0xC00008, Filled(16, 7)), ""},
      {"an address written twice with different values", 9,
       RecordLine('3', 0xC00000, Filled(16, 7)) + RecordLine('3', 0xC00020, Filled(4, 1)) +
           RecordLine('3', 0xC0000C, Filled(8, 9)),
       "line 3: 0xC0000C gets 0x09 here but 0x07 from line 1"},
      {"kind 8's flat window holds only 512 KB of its part", 8, RecordLine('3', 0x480000, Filled(16, 1)),
       "line 1: data at 0x480000..0x48000F outside 0x400000..0x47FFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteTempFile("fit.srec", c.text);
    // The row found is dereferenced at once, so a case may only name a kind that the table of
    // target kinds holds.
    const RomCheck check = CheckRomFileFor(path.c_str(), *FindTargetKind(c.kind));
    EXPECT_EQ(check.ok, c.error.empty()) << FormatRomCheckError(check);
    // The formatter's text counts only for a refused file; a passing one stands as the empty
    // string, which matches the empty error of the cases that fit.
    EXPECT_EQ(check.ok ? std::string() : FormatRomCheckError(check), c.error);
  }
}

}  // namespace
}  // namespace vadra
