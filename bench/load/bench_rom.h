#pragma once
// The ROM files the load benchmarks program: 32-byte S3 records of a fixed
// pattern, so the flash can be compared with the file afterwards.
#include <cstdint>
#include <string>

namespace vadra::bench {

// The byte the file holds at `address`.
uint8_t RomByte(uint32_t address);

// Writes `bytes` of data from `base` to `path` (S0, S3 records, S7).
void WriteRomFile(const std::string& path, uint32_t base, uint32_t bytes);

}  // namespace vadra::bench
