#pragma once
#include <string>
#include <vector>

namespace vadra {

struct SerialDevice {
  std::string path;         // /dev/ttyUSB0
  std::string description;  // what the system knows: adapter name, driver
  std::string comName;      // the COM name that reaches it, if any ("COM1")
  // The name that stays the same across replugging: its link in
  // /dev/serial/by-id when udev made one, else `path`.
  std::string stablePath;
};

// The serial devices present: USB adapters and ACM devices, and the
// on-board UARTs the kernel found hardware for. `root` prefixes every path
// read (tests point it at a fixture tree).
std::vector<SerialDevice> ListSerialDevices(const std::string& root = "");

}  // namespace vadra
