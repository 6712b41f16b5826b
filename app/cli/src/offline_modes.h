#pragma once
// The modes that open no port: --list-ports and --check.
#include "cli_options.h"

namespace vadra::cli {

// The serial devices present, one a line.
int ListPorts();

// The ROM file checked for the kind, as a load would read it: its summary
// (and its warnings on stderr), or the faulty line. Mode options beside
// --check are not looked at.
int CheckRomFile(const CliOptions& options);

}  // namespace vadra::cli
