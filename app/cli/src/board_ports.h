#pragma once
// The boards of a run as the line names them: --port (COM1 when none), or
// with --simulate the simulated boards of --boards.
#include <string>
#include <vector>

#include "cli_options.h"
#include "exit_codes.h"
#include "vadra/base/result.h"

namespace vadra::cli {

// One label per board: the port as given, or "simulated" ("sim1", "sim2",
// ... for several). A usage error for a port name nothing would open.
Result<std::vector<std::string>, ExitCode> BoardPortsOf(const CliOptions& options);

}  // namespace vadra::cli
