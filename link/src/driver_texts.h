#pragma once
// What every port driver says the same way, whatever drives the port: a port
// not open, a device gone, a write out of time; and a line's character time.
#include <chrono>
#include <cstddef>
#include <string>

#include "vadra/link/line_settings.h"
#include "vadra/link/link_error.h"

namespace vadra::detail {

// "port NAME is not open"
std::string NotOpenText(const std::string& name);
// "device NAME is gone: WHY"
std::string GoneText(const std::string& name, const std::string& why);
// "write to NAME timed out after B ms (DONE of N bytes out)"
std::string WriteTimedOutText(const std::string& name, size_t done, size_t n, std::chrono::milliseconds bound);

// Success while the port is open and its device not lost (`lost` empty);
// else kNotOpen or kLineLost, with `lost` as the loss's reason.
Result<void, LinkError> PortUsable(bool open, const std::string& name, const std::string& lost);

// How long `n` characters take on the line at `s`: a start bit, the data
// bits, the parity bit, the stop bits (1.5 counted as 2).
std::chrono::microseconds LineTime(size_t n, const LineSettings& s);

}  // namespace vadra::detail
