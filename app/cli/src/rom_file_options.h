#pragma once
// How the ROM file is read (--format, --base) and where its data may lie
// (--flash-range), as the check and every load take them.
#include <optional>

#include "cli_options.h"
#include "exit_codes.h"
#include "vadra/base/result.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/rom/rom_format.h"

namespace vadra::cli {

struct RomFileOptions {
  RomInput input;
  std::optional<AddressWindow> flashRange;
};

// A base goes with a binary file alone: given for another format, or for a
// file whose content shows another, it is a usage error rather than a
// silently ignored address.
Result<RomFileOptions, ExitCode> RomFileOptionsOf(const CliOptions& options);

}  // namespace vadra::cli
