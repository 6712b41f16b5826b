#include "board_ports.h"

#include <cstdlib>
#ifndef _WIN32
#include <sys/stat.h>
#endif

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

std::vector<std::string> PortsNamed(const CliOptions& options) {
  if (!options.ports.empty()) return options.ports;
  const char* env = std::getenv("VADRA_PORT");
  return {env != nullptr && *env != '\0' ? env : "COM1"};
}

bool SamePort(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (IsRfc2217Name(a) || IsRfc2217Name(b)) return false;
  const std::string da = ResolvePortName(a), db = ResolvePortName(b);
  if (da == db) return true;
#ifdef _WIN32
  return false;  // \\.\COMn names: one spelling per port once resolved
#else
  // Devices are compared by what they are, through any links to them.
  struct stat sa {}, sb {};
  return stat(da.c_str(), &sa) == 0 && stat(db.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

Result<std::vector<std::string>, ExitCode> BoardPortsOf(const CliOptions& options) {
  if (options.simulate) {
    std::vector<std::string> boards;
    for (int i = 1; i <= options.boards; ++i) {
      boards.push_back(options.boards == 1 ? "simulated" : "sim" + std::to_string(i));
    }
    return boards;
  }
  const std::vector<std::string> ports = PortsNamed(options);
  for (const std::string& port : ports) {
    if (const Result<void, ExitCode> checked = CheckPortName(port); !checked) return checked.failure();
  }
  // A second load pass on a port the first one holds could only fail; one
  // device named twice is a slip of the command line.
  for (size_t i = 0; i < ports.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (!SamePort(ports[j], ports[i])) continue;
      if (ports[j] == ports[i]) return Fail(kExitUsage, "port \"" + ports[i] + "\" given twice");
      return Fail(kExitUsage, "ports \"" + ports[j] + "\" and \"" + ports[i] + "\" are the same device");
    }
  }
  return ports;
}

}  // namespace vadra::cli
