#pragma once
// The sectors of the flash chip on the boards our own monitor runs on: an
// Am29F400 with its boot block at the bottom (16, 8, 8 and 32 KB), then
// 64 KB sectors; larger flashes continue in 64 KB sectors.
#include <cstdint>

namespace vadra {

struct FlashSector {
  uint32_t first;
  uint32_t size;
};

// The sector holding `address` of a flash that begins at `base`.
inline FlashSector SectorHolding(uint32_t base, uint32_t address) {
  constexpr uint32_t kBootBlock[] = {0x4000, 0x2000, 0x2000, 0x8000};
  uint32_t at = base;
  for (uint32_t size : kBootBlock) {
    if (address - at < size) return {at, size};
    at += size;
  }
  return {at + ((address - at) & ~0xFFFFu), 0x10000};
}

}  // namespace vadra
