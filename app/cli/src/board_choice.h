#pragma once
// The port window's settings that every board of a run shares, from the
// options: the kind, the retries, verify, the fast stage, the ROM file's
// reading and the board's own monitor.
#include "cli_options.h"
#include "exit_codes.h"
#include "rom_file_options.h"
#include "vadra/base/result.h"
#include "vadra/app/load_choice.h"

namespace vadra::cli {

// Fails with kExitCheckFailed for a --monitor file that is unusable, and
// with kExitUsage for a monitor the kind cannot take; both before any port
// is opened.
Result<LoadChoice, ExitCode> SharedChoiceOf(const CliOptions& options, const RomFileOptions& rom);

}  // namespace vadra::cli
