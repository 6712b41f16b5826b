#pragma once
// What fast mode sends for a ROM image: the sectors the file touches, each
// erased right before its blocks are programmed, the blocks that hold
// anything but 0xFF (in the shortest form the stage decodes), and the CRC-32
// each sector must show afterwards.
#include <cstdint>
#include <vector>

#include "fast_frame.h"
#include "flash_sectors.h"
#include "vadra/rom/rom_image.h"

namespace vadra {

inline constexpr uint32_t kFastBlockSize = 4096;
inline constexpr uint32_t kSmallestFastBlockSize = 128;

// One P frame: `count` bytes programmed from `address` (both even), given
// by `data` in `form` (fast_frame.h).
struct FastBlock {
  uint32_t address = 0;
  uint8_t form = kFormRaw;
  uint16_t count = 0;
  std::vector<uint8_t> data;
};

struct FastSectorPlan {
  FlashSector sector{};  // clipped to the flash
  // CRC-32 of the whole sector as it must read after the erase and its
  // blocks: the file's bytes, 0xFF where the file has none.
  uint32_t crc = 0;
  std::vector<FastBlock> blocks;  // in address order; none when the file has only 0xFF here
};

// How the blocks may be given.
struct FastCoding {
  uint8_t forms = kFormsOfFirstHello;  // bit n: the stage decodes form n
  // Whether a block may copy from the bytes before it: true where every
  // sector the plan touches holds the file's bytes by the time its turn
  // comes (a first pass: each is erased and streamed in address order, or
  // already held them). A pass that streams some sectors again has no such
  // certainty about what the others hold.
  bool history = true;
};

// Bytes alone, for a plan wanted only for its checksums.
inline constexpr FastCoding kChecksumsOnly{1u << kFormRaw, false};

struct FastPlan {
  std::vector<FastSectorPlan> sectors;  // in address order
  uint64_t rawBytes = 0;   // the blocks' counts
  uint64_t sentBytes = 0;  // their data, as sent
  size_t blockCount = 0;
};

// The block size (a power of two, kSmallestFastBlockSize to kFastBlockSize)
// that streams a byte in the least line time when each character is spoiled
// with probability `perCharacter` and blocks come to `ratio` of their bytes
// as sent. A frame of W bytes gets through whole with (1-p)^W; one spoiled
// costs its own sending and about one frame more, the one whose arrival
// makes the stage report it. kFastBlockSize on a line that lost nothing.
uint32_t BlockSizeForLoss(double perCharacter, double ratio);

// The plan for the image's records on the flash at flashBase..flashBase +
// flashSize - 1 (bytes outside it are ignored). Blocks lie in windows of
// `blockSize` bytes aligned from each sector's first address (a power of two
// from 128 to 4096: another is taken into that range and down to a power of
// two), trimmed to their first and last byte other than 0xFF and widened to
// whole words. The erase leaves 0xFF, so the bytes trimmed need no
// programming. With coding.history, a block's history is what the touched
// sectors ending right before it hold (no further back than a sector the
// file does not touch, whose bytes are not known).
FastPlan MakeFastPlan(const RomImage& rom, uint32_t flashBase, uint32_t flashSize,
                      uint32_t blockSize = kFastBlockSize, FastCoding coding = {});

}  // namespace vadra
