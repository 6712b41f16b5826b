#pragma once
// The fast stage: a second 68000 program the loader may write into the free
// RAM our monitor leaves (kinds 1 to 8) and call, then stream compressed
// blocks to instead of programming stop-and-wait (docs/fast-mode.md). One
// build per free-RAM address, carried as the S-records of its build
// (monitors/images/fast_*.srec, from monitors/source).
#include <cstdint>
#include <span>

namespace vadra {

struct FastStageImage {
  const char* name;                // "fast_default", "fast_kind5", "fast_kind8"
  uint32_t address;                // where it is loaded and called (the free RAM's first address)
  std::span<const uint8_t> bytes;  // the stage's bytes from `address`, contiguous
  uint32_t crc32;                  // CRC-32 (IEEE/zlib) of bytes
};

// The stage for a kind whose carried monitor is ours (1 to 8); nullptr
// otherwise. The images are decoded on first use; the result lives as long
// as the program.
const FastStageImage* FastStageFor(int kind);

}  // namespace vadra
