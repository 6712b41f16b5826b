// Intel HEX: one record a line, ":" then hex digit pairs: count, a 16-bit
// offset, the type, the data and a checksum that makes the bytes sum to 0.
// Types 02 and 04 set the base the offsets count from (segment: base x 16,
// offsets wrapping inside the 64 KB segment; linear: base << 16), 03 and 05
// name a start address the flash has no use for, 01 ends the records.
#include <string>
#include <vector>

#include "char_text.h"
#include "hex_table.h"
#include "line_source.h"
#include "rom_readers.h"

namespace vadra::detail {

namespace {

// ':' and the digits of a record with 255 data bytes.
constexpr std::size_t kIntelHexLineLimit = 1 + 2 * (1 + 2 + 1 + 255 + 1);

ReadOutcome Fail(int line, std::string reason) { return {false, {line, std::move(reason)}, 0}; }

std::string_view WithoutTrailingBlanks(std::string_view line) {
  const std::size_t end = line.find_last_not_of(" \t");
  return end == std::string_view::npos ? std::string_view{} : line.substr(0, end + 1);
}

// The data bytes the types other than 00 must carry.
int FixedCount(int type) {
  switch (type) {
    case 0x01: return 0;
    case 0x02:
    case 0x04: return 2;
    case 0x03:
    case 0x05: return 4;
  }
  return -1;
}

}  // namespace

ReadOutcome ReadIntelHex(std::string_view text, RomImage& image) {
  using Got = LineSource::Got;
  LineSource source;
  source.OpenText(text);
  std::uint64_t base = 0;
  bool segmented = false;
  std::vector<Span> spans;
  std::vector<int> spanLines;
  ReadOutcome out;
  std::string_view raw;
  std::uint8_t bytes[1 + 2 + 1 + 255 + 1];
  for (;;) {
    const Got got = source.Next(raw, kIntelHexLineLimit);
    const int n = source.LineNumber();
    // Every writer ends the records with a type 01 record; without it the file
    // was most likely cut short, and programming the part that is left would
    // leave the board with half an image.
    if (got == Got::kEnd) return Fail(n, "no end-of-file record (type 01): the file may be cut short");
    if (got == Got::kError) return Fail(n, source.ErrorText());
    if (got == Got::kTooLong) return Fail(n, "longer than " + std::to_string(kIntelHexLineLimit) + " characters");
    const std::string_view line = WithoutTrailingBlanks(raw);
    if (line.empty()) continue;
    if (line[0] != ':') return Fail(n, "line does not begin with ':'");
    const std::string_view digits = line.substr(1);
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (HexDigit(digits[i]) < 0) {
        return Fail(n, "non-hex character " + CharText(digits[i]) + " at column " + std::to_string(i + 2));
      }
    }
    if (digits.size() % 2 != 0) return Fail(n, "odd number of hex digits (" + std::to_string(digits.size()) + ")");
    if (digits.size() < 10) return Fail(n, "record shorter than count, offset, type and checksum");
    const int count = HexPair(digits.data());
    const std::size_t needed = 10 + 2 * static_cast<std::size_t>(count);
    if (digits.size() != needed) {
      return Fail(n, "count " + Hex2(count) + " needs " + std::to_string(needed) + " hex digits, the line has " +
                         std::to_string(digits.size()));
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i * 2 < digits.size(); ++i) {
      bytes[i] = static_cast<std::uint8_t>(HexPair(digits.data() + 2 * i));
      sum += bytes[i];
    }
    const unsigned stated = bytes[4 + count];
    const unsigned computed = (0x100u - ((sum - stated) & 0xFFu)) & 0xFFu;
    if (stated != computed) {
      // The record's own checksum first, then the one its bytes give.
      return Fail(n, "checksum mismatch (" + Hex2(stated) + " != " + Hex2(computed) + ")");
    }
    const std::uint32_t offset = (std::uint32_t{bytes[1]} << 8) | bytes[2];
    const int type = bytes[3];
    const std::uint8_t* data = bytes + 4;
    if (type != 0x00) {
      const int fixed = FixedCount(type);
      if (fixed < 0) return Fail(n, "unknown record type " + Hex2(type));
      if (count != fixed) {
        return Fail(n, "record type " + Hex2(type) + " carries " + std::to_string(fixed) + " data bytes, not " +
                           std::to_string(count));
      }
    }
    if (type == 0x01) {
      out.endLine = n;
      break;
    }
    if (type == 0x02 || type == 0x04) {
      const std::uint32_t value = (std::uint32_t{data[0]} << 8) | data[1];
      segmented = type == 0x02;
      base = segmented ? std::uint64_t{value} << 4 : std::uint64_t{value} << 16;
      continue;
    }
    if (type != 0x00 || count == 0) continue;

    // A segment's offsets wrap at 64 KB; a linear address runs on.
    const std::uint32_t inSegment = segmented ? std::min<std::uint32_t>(count, 0x10000 - offset) : count;
    const std::uint64_t address = base + offset;
    if (address + count - 1 > 0xFFFFFFFFu) return Fail(n, "data runs past address 0xFFFFFFFF");
    const auto add = [&](std::uint64_t at, const std::uint8_t* from, std::uint32_t size) {
      AppendRecords(image, static_cast<std::uint32_t>(at), from, size, n, 0);
      spans.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + size - 1)});
      spanLines.push_back(n);
    };
    add(address, data, inSegment);
    if (inSegment < static_cast<std::uint32_t>(count)) add(base, data + inSegment, count - inSegment);
  }

  Overlap o;
  if (FindOverlap(spans, o)) {
    return Fail(spanLines[o.later], "data at " + Hex8(o.first) + ".." + Hex8(o.last) + " also written by line " +
                                        std::to_string(spanLines[o.earlier]));
  }
  out.ok = true;
  return out;
}

}  // namespace vadra::detail
