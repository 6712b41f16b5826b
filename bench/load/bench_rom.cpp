/*
 * Builds S-record text whose data bytes depend only on their address, so they can be recomputed
 * without the file.
 */
#include "bench_rom.h"

#include <cstdio>
#include <fstream>

namespace vadra::bench {

uint8_t RomByte(uint32_t address) { return uint8_t(address * 2654435761u >> 24); }

void WriteRomFile(const std::string& path, uint32_t base, uint32_t bytes) {
  std::ofstream out(path);
  out << "S00600004844521B\n";
  char line[96];
  // Whole records only: asking for 33 bytes writes two records, 64 bytes.
  for (uint32_t off = 0; off < bytes; off += 32) {
    const uint32_t a = base + off;
    // 37 (0x25) counts 4 address bytes, 32 data bytes and the checksum byte.
    unsigned sum = 37 + (a >> 24) + ((a >> 16) & 0xFF) + ((a >> 8) & 0xFF) + (a & 0xFF);
    int n = std::snprintf(line, sizeof line, "S325%08X", unsigned(a));
    for (uint32_t i = 0; i < 32; ++i) {
      const uint8_t b = RomByte(a + i);
      sum += b;
      n += std::snprintf(line + n, sizeof line - size_t(n), "%02X", b);
    }
    std::snprintf(line + n, sizeof line - size_t(n), "%02X\n", unsigned(~sum & 0xFF));
    out << line;
  }
  out << "S70500000000FA\n";
}

}  // namespace vadra::bench
