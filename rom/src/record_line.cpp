#include <cstring>

#include "char_text.h"
#include "hex_table.h"
#include "vadra/rom/record_reader.h"

namespace vadra {

namespace {

int Refuse(std::string* reason, std::string what) {
  if (reason) *reason = std::move(what);
  return -1;
}

}  // namespace

int DecodeRecordLine(std::string_view line, std::uint32_t& address, int& length,
                     std::uint8_t* data, std::string* reason) {
  if (line.size() < 2 || line[0] != 'S' || line[1] < '1' || line[1] > '3') {
    return Refuse(reason, "not an S1, S2 or S3 record");
  }
  const int width = line[1] - '0' + 1;  // address bytes: S1 2, S2 3, S3 4
  if (line.size() < 4) return Refuse(reason, "line ends before the record count");
  const int count = detail::HexPair(line.data() + 2);
  if (count < 0) return Refuse(reason, "record count is not two hex digits");
  if (count < width + 1) {
    return Refuse(reason, "count " + detail::Hex2(count) + " too small for an S" + line[1] + " record");
  }
  const std::size_t needed = 4 + 2 * static_cast<std::size_t>(count);
  if (line.size() < needed) {
    return Refuse(reason, "line shorter than its count (" + std::to_string(needed) + " characters needed, " +
                              std::to_string(line.size()) + " present)");
  }

  // Address, data and checksum bytes; the sum runs over the count too.
  std::uint8_t bytes[255];
  unsigned sum = static_cast<unsigned>(count);
  const char* p = line.data() + 4;
  for (int i = 0; i < count; ++i, p += 2) {
    const int b = detail::HexPair(p);
    if (b < 0) {
      const char bad = detail::HexDigit(p[0]) < 0 ? p[0] : p[1];
      const std::size_t column = (detail::HexDigit(p[0]) < 0 ? p : p + 1) - line.data() + 1;
      return Refuse(reason, "non-hex character " + detail::CharText(bad) + " at column " + std::to_string(column));
    }
    bytes[i] = static_cast<std::uint8_t>(b);
    sum += static_cast<unsigned>(b);
  }
  const unsigned stated = bytes[count - 1];
  const unsigned computed = ~(sum - stated) & 0xFFu;
  if (stated != computed) {
    // The record's own checksum first, then the one its bytes give.
    return Refuse(reason, "checksum mismatch (" + detail::Hex2(stated) + " != " + detail::Hex2(computed) + ")");
  }

  std::uint32_t a = 0;
  for (int i = 0; i < width; ++i) a = (a << 8) | bytes[i];
  address = a;
  length = count - width - 1;
  std::memcpy(data, bytes + width, static_cast<std::size_t>(length));
  return 0;
}

}  // namespace vadra
