#include "vadra/rom/srec_hex.h"

#include "hex_table.h"

namespace vadra {

using detail::HexDigit;

std::uint32_t HexToLong(const char* digits, int bytes) {
  if (bytes < 1 || bytes > 4) return 0;
  std::uint32_t value = 0;
  for (int i = 0; i < 2 * bytes; ++i) {
    const int d = HexDigit(digits[i]);
    if (d < 0) return 0;
    value = (value << 4) | static_cast<std::uint32_t>(d);
  }
  return value;
}

std::uint8_t HexToByte(const char* digits, int bytes) {
  if (bytes != 1) return 0;
  return static_cast<std::uint8_t>(HexToLong(digits, 1));
}

namespace {
unsigned ImageDigit(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= '0' && u <= '9' ? u - 48u : u - 55u;
}
unsigned FlatDigit(char c) {
  unsigned v = static_cast<unsigned char>(c) - 48u;
  if (v > 10) v -= 7;
  return v;
}
}  // namespace

std::uint8_t ImageHexByte(const char* digits) {
  return static_cast<std::uint8_t>((ImageDigit(digits[0]) << 4) + ImageDigit(digits[1]));
}

std::uint32_t ImageHexLong(const char* digits) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | ImageHexByte(digits + 2 * i);
  return value;
}

std::uint8_t FlatHexByte(const char* digits) {
  return static_cast<std::uint8_t>((FlatDigit(digits[0]) << 4) + FlatDigit(digits[1]));
}

}  // namespace vadra
