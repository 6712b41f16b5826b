#pragma once
// CRC-32 bit by bit, straight from the polynomial: what the tests hold the
// loader's table-driven one and the board's answers to, sharing nothing
// with either.
#include <cstddef>
#include <cstdint>

namespace vadra {

inline uint32_t BitwiseCrc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

}  // namespace vadra
