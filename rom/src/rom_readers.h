#pragma once
// The readers of the ROM file formats other than S-records. Each turns the
// file's text into data records of a RomImage, as the S-record reader's
// records would be, so that the checks and programming after it see no
// difference.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vadra/rom/decode_error.h"
#include "vadra/rom/rom_image.h"

namespace vadra::detail {

// The longest record made from a binary, an ELF segment or an Intel HEX
// record. Programming writes a block once it holds more than 220 bytes, and
// a first record over that takes one more: two records of 245 bytes make a
// block of 490, exactly two of the monitor's full data frames.
inline constexpr std::uint32_t kSynthesizedRecordBytes = 245;

// What a reader leaves besides the image's records.
struct ReadOutcome {
  bool ok = false;
  DecodeError error;
  int endLine = 0;  // Intel HEX: the line of its end-of-file record
};

// Appends `size` bytes from `address` as records of at most
// kSynthesizedRecordBytes, each with `line` (0: the next chunk number, counted
// from 1 across the image) and its file offset from `fileOffset` on.
void AppendRecords(RomImage& image, std::uint32_t address, const std::uint8_t* data, std::size_t size, int line,
                   std::uint32_t fileOffset);

// "0x00C00010"
std::string Hex8(std::uint64_t value);
// "offset 0x1F40: " and the reason: a fault in a file without lines.
std::string AtOffset(std::uint64_t offset, const std::string& reason);

// Two spans of address space that share a byte, by their index.
struct Span {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};
struct Overlap {
  std::size_t earlier = 0, later = 0;  // indices into the spans; earlier < later
  std::uint32_t first = 0, last = 0;   // the bytes both write
};
// The overlap of lowest address among `spans`, if any.
bool FindOverlap(const std::vector<Span>& spans, Overlap& found);

ReadOutcome ReadIntelHex(std::string_view text, RomImage& image);
ReadOutcome ReadBinary(std::string_view bytes, std::uint32_t base, RomImage& image);
ReadOutcome ReadElf(std::string_view bytes, RomImage& image);

}  // namespace vadra::detail
