#pragma once
// The hex digit conversions of the three S-record decoders. They differ on
// purpose in what they accept; each decoder keeps its own.
#include <cstdint>

namespace vadra {

// `bytes` bytes (1 for HexToByte, 1..4 for HexToLong) from 2 x bytes digits,
// upper or lower case, most significant first. A character that is not a hex
// digit makes the result 0 and ends the conversion there (so a NUL is never
// read past); a byte count out of range gives 0 without reading anything.
std::uint8_t HexToByte(const char* digits, int bytes = 1);
std::uint32_t HexToLong(const char* digits, int bytes);

// Monitor image digits: c - 48 for a decimal digit, else c - 55. Only 0-9 and
// A-F give true values; nothing is tested. Both characters are always read.
std::uint8_t ImageHexByte(const char* digits);
// Eight digits as four ImageHexByte results, the first most significant.
std::uint32_t ImageHexLong(const char* digits);

// Flat image digits: c - 48, and 7 less where that exceeds 10 (unsigned).
// Only 0-9 and A-F give true values; nothing is tested.
std::uint8_t FlatHexByte(const char* digits);

}  // namespace vadra
