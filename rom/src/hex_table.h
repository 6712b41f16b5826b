#pragma once
// Digit value of every character: 0..15 for 0-9, A-F, a-f, else -1.
#include <array>
#include <cstdint>

namespace vadra::detail {

inline constexpr std::array<std::int8_t, 256> kHexValue = [] {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::int8_t>(c - 'a' + 10);
  return t;
}();

inline int HexDigit(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

// Two digits as a byte, or -1 when either is not a hex digit.
inline int HexPair(const char* p) {
  const int hi = HexDigit(p[0]);
  const int lo = HexDigit(p[1]);
  return (hi | lo) < 0 ? -1 : (hi << 4) | lo;
}

}  // namespace vadra::detail
