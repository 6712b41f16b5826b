#pragma once
// The boards of a run as the line names them: --port (else $VADRA_PORT,
// else COM1), or with --simulate the simulated boards of --boards.
#include <string>
#include <vector>

#include "cli_options.h"
#include "exit_codes.h"
#include "vadra/base/result.h"

namespace vadra::cli {

// The --port value that asks for the one port where a board answers.
inline constexpr char kAutoPort[] = "auto";

// The ports of the line: --port as given, else $VADRA_PORT, else COM1.
std::vector<std::string> PortsNamed(const CliOptions& options);

// Whether two port names reach one device: the same name, or names that
// resolve (COMn through $VADRA_COMn, links followed) to the same file.
bool SamePort(const std::string& a, const std::string& b);

// One label per board: the port as given, or "simulated" ("sim1", "sim2",
// ... for several). A usage error for a port name nothing would open, and
// for one device named twice.
Result<std::vector<std::string>, ExitCode> BoardPortsOf(const CliOptions& options);

}  // namespace vadra::cli
