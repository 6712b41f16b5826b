#pragma once
// Small ROM files for the sequence tests, written on the spot.
#include <cstdint>
#include <string>

namespace vadra::testing {

// An S0 header, S3 records of `recordBytes` data bytes covering
// `address`..`address + size - 1`, and an S7 end record. Returns the path.
std::string WriteRomFile(const std::string& path, uint32_t address, uint32_t size,
                         int recordBytes = 32);
// The same file with the checksum of data record `record` (1-based) spoiled.
std::string WriteFaultyRomFile(const std::string& path, uint32_t address, uint32_t size,
                               int record);
// The byte the fixture puts at `address` (never 0xFF).
uint8_t RomByte(uint32_t address);

}  // namespace vadra::testing
