#include "driver_texts.h"

#include <algorithm>
#include <cstdint>

namespace vadra::detail {

std::string NotOpenText(const std::string& name) { return "port " + name + " is not open"; }

std::string GoneText(const std::string& name, const std::string& why) {
  return "device " + name + " is gone: " + why;
}

std::string WriteTimedOutText(const std::string& name, size_t done, size_t n, std::chrono::milliseconds bound) {
  return "write to " + name + " timed out after " + std::to_string(bound.count()) + " ms (" +
         std::to_string(done) + " of " + std::to_string(n) + " bytes out)";
}

Result<void, LinkError> PortUsable(bool open, const std::string& name, const std::string& lost) {
  if (!open) return Fail(LinkError::kNotOpen, NotOpenText(name));
  if (!lost.empty()) return Fail(LinkError::kLineLost, lost);
  return {};
}

std::chrono::microseconds LineTime(size_t n, const LineSettings& s) {
  const int bitsPerChar = 1 + s.dataBits + (s.parity != 0 ? 1 : 0) + (s.stopBits != 0 ? 2 : 1);
  // At 38400 8O1 a character is 11 bits, so 128 of them take 36666 microseconds. The 64-bit
  // product keeps longer writes from overflowing, and the floor of 1 prevents division by zero.
  return std::chrono::microseconds(static_cast<int64_t>(n) * bitsPerChar * 1000000 / std::max(s.baudRate, 1));
}

}  // namespace vadra::detail
