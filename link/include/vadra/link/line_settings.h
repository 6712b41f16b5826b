#pragma once
#include <cstdint>

namespace vadra {

// Parity codes: 0 none, 1 odd, 2 even, 3 mark, 4 space.
// Stop-bit codes: 0 one, 1 one and a half, 2 two.
struct LineSettings {
  int32_t baudRate = 38400;
  uint16_t parity = 1;
  uint16_t stopBits = 0;
  uint16_t dataBits = 8;
  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// What a port is set to when a SerialIO is constructed: 38400 8O1.
inline constexpr LineSettings kDefaultLineSettings{38400, 1, 0, 8};

}  // namespace vadra
