#pragma once
// Reads and checks a whole ROM file the way programming will use it, before
// anything on the target is erased. The image it reads is what is programmed.
#include <cstdint>
#include <string>
#include <vector>

#include "vadra/rom/decode_error.h"
#include "vadra/rom/record_reader.h"
#include "vadra/rom/rom_format.h"
#include "vadra/rom/rom_image.h"

namespace vadra {

// Addresses first..last (inclusive) filled by records that follow each other.
struct RomRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  bool operator==(const RomRange&) const = default;
};

// Largest ROM file read: far above any board's flash in S-record text (16 MB
// of flash is about 45 MB of S3 records), and small enough that no count of
// lines or bytes in it can overflow.
inline constexpr std::uint64_t kMaxRomFileBytes = 64ull << 20;

struct RomCheck {
  bool ok = false;
  int records = 0;              // data records read (length-0 ones included)
  std::uint64_t dataBytes = 0;  // data bytes in those records
  std::vector<RomRange> ranges; // in file order; a new range at each gap
  std::uint32_t flatBlocks = 0; // flat path: 128-byte blocks to be written
  // How the reading ended: line of the S5/S7 (record reader) or of the record
  // that ended the flat reading; 0 when the file simply ended.
  int endLine = 0;
  DecodeError error;            // the first error when !ok
  // What the operator should know of a file that passed and is programmed
  // as it is: an S-record file with no end record, which may be cut short.
  // One sentence each, without a "warning:" of its own.
  std::vector<std::string> warnings;
  // The format the file was read as (the one given, or the one recognised).
  RomFormat format = RomFormat::kSRecords;
  // The records read (when !ok, those before the fault).
  RomImage image;

  // The progress bar's maximum while the image is programmed.
  int ProgressMaximum() const {
    return image.romPath == RomPath::kFlat ? static_cast<int>(flatBlocks) : image.lines;
  }
};

// The flat path reads through the flat loader's rules (S3 data inside
// 0x400000..0x47FFFF), the record path through SRecordReader's. Refused as well:
// on the flat path an S1 or S2 record, which the loader would take for the
// end of the records; on either path a file that is plainly not S-record
// text (binary, or Intel HEX), before any line is decoded (error line 0);
// and a file that stores no data byte. A file without an S7, S8 or S9 line
// passes with a warning: files kept without one are still loaded.
RomCheck CheckRomFile(const char* path, RomPath romPath);

// The file read as `input` says: S-records as above; Intel HEX (types 00 to
// 05, every record's checksum, count, digits and type checked), a binary
// image at input.base (required there, refused for every other format), or
// an ELF file's loadable segments at their physical addresses. The other
// formats become records of at most 245 bytes in the image; two places that
// write the same byte are refused naming both; on the flat path their data
// must lie inside the flat window. Errors name the line (Intel HEX) or the
// file offset ("offset 0x1F40: ..."). kAuto recognises the format from the
// file's content (RecogniseRomFormat).
RomCheck CheckRomFile(const char* path, RomPath romPath, const RomInput& input);

// "line <L>: <reason>" (or the bare reason for a file that does not open).
std::string FormatRomCheckError(const RomCheck& check);
// The summary, one item per line, its last line "<N> data bytes"; a file
// that was not S-records begins with "read as <format>".
std::string FormatRomCheckSummary(const RomCheck& check);

}  // namespace vadra
