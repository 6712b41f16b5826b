#pragma once
// CRC-32 as zlib computes it (reflected, polynomial 0xEDB88320, initial and
// final value 0xFFFFFFFF): what our monitor's checksum and the fast stage's
// frames and sector checksums use.
#include <cstddef>
#include <cstdint>

namespace vadra {

// The CRC of p[0..n) continuing `crc`, the CRC of what came before (0 for
// nothing): Crc32(b, nb, Crc32(a, na)) is the CRC of a followed by b.
uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0);

}  // namespace vadra
