#pragma once
// The modes that speak to boards: every board of the line through one
// LoadMode, each in a thread of its own, then the summary, --json and the
// run's exit status.
#include "cli_options.h"
#include "rom_file_options.h"
#include "vadra/app/load_controller.h"

namespace vadra::cli {

int RunBoards(const CliOptions& options, const RomFileOptions& rom, const LoadMode& mode);

}  // namespace vadra::cli
