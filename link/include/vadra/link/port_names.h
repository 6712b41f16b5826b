#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace vadra {

// 20 rows of 10 bytes, NUL padded: "COM1".."COM9", then "\\.\COM10".."\\.\COM20".
extern const char portNames[20][10];

// Where a port name lives on this system. A name starting with '/' is a device
// path and is used as it is. "COMn" and "\\.\COMn" map to the environment
// variable VADRA_COMn when it is set, else to /dev/ttyS{n-1} (on Windows to
// "\\.\COMn"). Anything else is returned unchanged (and will fail to open
// with a clear reason).
std::string ResolvePortName(const std::string& name);

}  // namespace vadra
