#pragma once
// Checks a whole ROM file the way programming will read it, before anything
// on the target is erased.
#include <cstdint>
#include <string>
#include <vector>

#include "vadra/image/decode_error.h"
#include "vadra/image/record_reader.h"

namespace vadra {

// Addresses first..last (inclusive) filled by records that follow each other.
struct RomRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  bool operator==(const RomRange&) const = default;
};

struct RomCheck {
  bool ok = false;
  int records = 0;              // data records read (length-0 ones included)
  std::uint64_t dataBytes = 0;  // data bytes in those records
  std::vector<RomRange> ranges; // in file order; a new range at each gap
  std::uint32_t flatBlocks = 0; // kind 8: 128-byte blocks to be written
  // How the reading ended: line of the S5/S7 (record reader) or of the record
  // that ended the flat reading; 0 when the file simply ended.
  int endLine = 0;
  DecodeError error;            // the first error when !ok
};

// Kind 8 reads through the flat loader (into a buffer of its own: the process
// flat image is not touched); every other kind through SXFILE_T.
RomCheck CheckRomFile(const char* path, int kind);

// "line <L>: <reason>" (or the bare reason for a file that does not open).
std::string FormatRomCheckError(const RomCheck& check);
// The summary, one item per line, its last line "<N> data bytes".
std::string FormatRomCheckSummary(const RomCheck& check);

}  // namespace vadra
