#pragma once
// Small ROM files for the sequence tests, written on the spot.
#include <cstdint>
#include <string>
#include <vector>

namespace vadra::testing {

// An S0 header, S3 records of `recordBytes` data bytes covering
// `address`..`address + size - 1`, and an S7 end record. Returns the path.
std::string WriteRomFile(const std::string& path, uint32_t address, uint32_t size,
                         int recordBytes = 32);
// The same file with the checksum of data record `record` (1-based) spoiled.
std::string WriteFaultyRomFile(const std::string& path, uint32_t address, uint32_t size,
                               int record);
// One S-record line (no line end) of type '1'..'3' (an address of 2..4
// bytes) with a true checksum; `countDelta` makes the count lie about the
// bytes that follow.
std::string RecordLine(int type, uint32_t address, const std::vector<uint8_t>& data, int countDelta = 0);
// The byte the fixture puts at `address` (never 0xFF).
uint8_t RomByte(uint32_t address);

}  // namespace vadra::testing
