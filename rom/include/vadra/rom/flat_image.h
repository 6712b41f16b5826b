#pragma once
// The flat image of a flat-path ROM file: target addresses 0x400000..0x47FFFF
// in one 512 KB buffer, 0xFF where no record stored a byte, handed out in
// 128-byte blocks from 0x400000 up to the block holding the last stored byte.
#include <cstdint>
#include <memory>

#include "vadra/rom/decode_error.h"
#include "vadra/rom/rom_image.h"

namespace vadra {

inline constexpr std::uint32_t kFlatBase = 0x400000;
inline constexpr std::uint32_t kFlatSize = 0x80000;
inline constexpr std::uint32_t kFlatBlock = 128;
// Longest flat line, without its line ending: 127 characters including the
// newline in a 128-byte line buffer.
inline constexpr int kFlatLineLimit = 126;

class FlatImage {
 public:
  // Reads the file into the image. S0 lines are passed over; S3 lines store
  // their data; any other record ends the reading (true). False when the file
  // cannot be opened or the image not allocated, and at the first faulty line:
  // one not beginning with "S", longer than kFlatLineLimit, or an S3 line the
  // record reader would refuse (non-hex digits, shorter than its count, a
  // checksum mismatch), or with data outside the image window. Records before
  // a faulty line stay in the image. `why` gets the reason of a false.
  bool LoadFlatImage(const char* path, DecodeError* why = nullptr);

  // The image of records already read (a checked flat-path RomImage). False
  // when a record lies outside the window or the buffer cannot be allocated.
  bool LoadFlatImage(const RomImage& rom, DecodeError* why = nullptr);

  // Blocks NextFlatBlock will hand out from 0x400000: 0 for an empty image.
  std::uint32_t FlatBlockCount() const;

  // 1 with the block's address and 128 bytes in `destination`; 0 when no
  // block is left, the image is empty or `destination` is null. The address
  // is set to flatNext in every case.
  int NextFlatBlock(std::uint32_t& address, std::uint8_t* destination);

  // Releases the image; NextFlatBlock returns 0 until the next load.
  void FreeFlatImage();

  // Byte for target address a at index a - kFlatBase; null while none is held.
  std::unique_ptr<std::uint8_t[]> flatImage;
  // Highest target address a record stored a byte at; 0 while the image is
  // empty (no real address is below kFlatBase).
  std::uint32_t flatEnd = 0;
  // Address of the next block NextFlatBlock hands out.
  std::uint32_t flatNext = kFlatBase;
};

}  // namespace vadra
