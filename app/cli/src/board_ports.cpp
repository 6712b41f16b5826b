#include "board_ports.h"

#include "vadra/link/port_driver.h"
#include "vadra/link/port_names.h"

namespace vadra::cli {
namespace {

// A COM name of the table (either spelling for 10..20), or -1.
int PortIndexOf(const std::string& name) {
  for (int i = 0; i < 20; ++i) {
    if (name == portNames[i]) return i;
    if (i >= 9 && name == std::string(portNames[i]).substr(4)) return i;  // without "\\.\"
  }
  return -1;
}

Result<void, ExitCode> CheckPortName(const std::string& port) {
  if (IsRfc2217Name(port)) {
    if (const auto address = ParseRfc2217Name(port); !address) {
      return Fail(kExitUsage, "bad port \"" + port + "\": " + address.reason());
    }
  } else if (PortIndexOf(port) < 0 && (port.empty() || port[0] != '/')) {
    return Fail(kExitUsage, "unknown port \"" + port + "\" (a COM name, a device path or rfc2217://HOST:PORT)");
  }
  return {};
}

}  // namespace

Result<std::vector<std::string>, ExitCode> BoardPortsOf(const CliOptions& options) {
  if (options.simulate) {
    std::vector<std::string> boards;
    for (int i = 1; i <= options.boards; ++i) {
      boards.push_back(options.boards == 1 ? "simulated" : "sim" + std::to_string(i));
    }
    return boards;
  }
  if (options.ports.empty()) return std::vector<std::string>{"COM1"};
  for (const std::string& port : options.ports) {
    if (const Result<void, ExitCode> checked = CheckPortName(port); !checked) return checked.failure();
  }
  return options.ports;
}

}  // namespace vadra::cli
