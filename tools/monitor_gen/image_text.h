#pragma once
// Turns a layout into the carried text of a monitor image: S-records back to
// back, upper-case hex, no line breaks.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "layout.h"

namespace vadra::tools {

// One record: "S", the type digit, count, address of `addressBytes` bytes,
// data, checksum (one's complement of the 8-bit sum of count, address, data).
std::string RecordText(char type, uint32_t address, int addressBytes,
                       const std::vector<uint8_t>& data);

// The stand-in payload byte at a target address (see payload.cpp).
uint8_t PayloadByte(const MonitorLayout& layout, uint32_t address);

// The layout's records filled from `byteAt` (a monitor build read by
// address), or with the stand-in payload.
std::string BuildImageText(const MonitorLayout& layout, const std::function<uint8_t(uint32_t)>& byteAt);
std::string BuildImageText(const MonitorLayout& layout);

}  // namespace vadra::tools
