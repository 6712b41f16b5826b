#pragma once
// What one run of vadra-cli does, decided once from its options.
#include <optional>
#include <string>

#include "cli_options.h"

namespace vadra::cli {

enum class CliMode {
  kListPorts,   // --list-ports: whatever else the line says
  kCheck,       // --check: the ROM file only, no port opened
  kRead,        // --read: the monitor download, then one range read into a file
  kEraseOnly,   // --erase-only
  kVerifyOnly,  // --verify-only
  kIdentify,    // --identify: the connect, then what answered; nothing changed
  kDryRun,      // --dry-run: the load up to just before the erase
  kLoad,        // the whole load: check, erase, program, verify
};

// --identify and --dry-run first, so that their board mode refuses the
// options they exclude; then --list-ports before --check, both before the
// other modes that speak to a board.
// Options that exclude each other still name one mode here: a board mode
// refuses them with OptionConflict before it does anything.
CliMode ModeOf(const CliOptions& options);

// The usage error of the first option rule the line breaks (options that
// exclude each other, or that go together), or none.
std::optional<std::string> OptionConflict(const CliOptions& options);

}  // namespace vadra::cli
