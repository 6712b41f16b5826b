#include "flat_load.h"

#include <string>

#include "char_text.h"
#include "hex_table.h"
#include "vadra/image/flat_image.h"

namespace vadra::detail {

namespace {

bool Refuse(DecodeError* why, int line, std::string what) {
  if (why) {
    why->line = line;
    why->reason = std::move(what);
  }
  return false;
}

// Column (1-based) of the first non-hex character among n from p, or 0.
std::size_t BadDigitColumn(std::string_view line, std::size_t from, std::size_t n) {
  for (std::size_t i = from; i < from + n; ++i) {
    if (HexDigit(line[i]) < 0) return i + 1;
  }
  return 0;
}

std::string HexAddr(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%06llX", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

// The 64-bit sum keeps an address near 0xFFFFFFFF from wrapping round to a small one.
bool InFlatWindow(std::uint32_t address, std::uint64_t length) {
  if (length == 0) return true;
  const std::uint64_t last = std::uint64_t{address} + length - 1;
  return address >= kFlatBase && last < std::uint64_t{kFlatBase} + kFlatSize;
}

std::string OutsideFlatWindow(std::uint32_t address, std::uint64_t length) {
  const std::uint64_t last = std::uint64_t{address} + length - 1;
  return "data at " + HexAddr(address) + ".." + HexAddr(last) + " outside " + HexAddr(kFlatBase) + ".." +
         HexAddr(kFlatBase + kFlatSize - 1);
}

bool FlatReader::Open(const char* path, DecodeError* why) {
  // Stays the reason when the path is null, as the source is then not asked.
  std::string reason = "no ROM file named";
  if (path != nullptr && source_.Open(path, &reason)) return true;
  return Refuse(why, 0, reason);
}

bool FlatReader::ReadInto(std::uint8_t* image, std::uint32_t& end, int& endLine, DecodeError* why,
                          const RecordSeen& seen, const RecordStored& stored) {
  using Got = LineSource::Got;
  endLine = 0;
  std::string_view line;
  for (;;) {
    const Got got = source_.Next(line, kFlatLineLimit);
    const int n = source_.LineNumber();
    if (got == Got::kEnd) return true;
    if (got == Got::kError) return Refuse(why, n, source_.ErrorText());
    if (got == Got::kTooLong) {
      return Refuse(why, n, "longer than " + std::to_string(kFlatLineLimit) + " characters");
    }
    if (line.empty() || line[0] != 'S') {
      return Refuse(why, n, line.empty() ? "empty line" : "line does not begin with S");
    }
    if (line.size() >= 2 && line[1] == '0') continue;
    if (line.size() < 2 || line[1] != '3') {
      endLine = n;
      return true;
    }

    if (line.size() < 4) return Refuse(why, n, "line ends before the record count");
    const int count = HexPair(line.data() + 2);
    if (count < 0) return Refuse(why, n, "record count is not two hex digits");
    if (count < 5) return Refuse(why, n, "count " + Hex2(count) + " too small for an S3 record");
    const std::size_t needed = 4 + 2 * static_cast<std::size_t>(count);
    if (line.size() < needed) {
      return Refuse(why, n, "line shorter than its count (" + std::to_string(needed) + " characters needed, " +
                                std::to_string(line.size()) + " present)");
    }
    // The checksum is not verified, but it must be there as digits.
    if (const std::size_t col = BadDigitColumn(line, 4, needed - 4)) {
      return Refuse(why, n, "non-hex character " + CharText(line[col - 1]) + " at column " + std::to_string(col));
    }

    std::uint32_t address = 0;
    for (int i = 0; i < 4; ++i) address = (address << 8) | static_cast<std::uint32_t>(HexPair(line.data() + 4 + 2 * i));
    const int length = count - 5;
    if (seen) seen(address, length);
    if (length == 0) {
      if (stored) stored(address, nullptr, 0, n);
      continue;
    }
    if (!InFlatWindow(address, static_cast<std::uint64_t>(length))) {
      return Refuse(why, n, OutsideFlatWindow(address, static_cast<std::uint64_t>(length)));
    }
    const std::uint64_t last = std::uint64_t{address} + static_cast<std::uint64_t>(length) - 1;
    // FlatHexByte's values for 0-9 and A-F; lower-case digits convert truly
    // as well.
    std::uint8_t* out = image + (address - kFlatBase);
    const char* p = line.data() + 12;
    for (int i = 0; i < length; ++i, p += 2) out[i] = static_cast<std::uint8_t>(HexPair(p));
    if (last > end) end = static_cast<std::uint32_t>(last);
    if (stored) stored(address, out, length, n);
  }
}

}  // namespace vadra::detail
