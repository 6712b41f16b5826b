// vadra-cli: the load sequence from a terminal.
#include <optional>

#include "board_modes.h"
#include "cli_mode.h"
#include "cli_options.h"
#include "offline_modes.h"
#ifdef _WIN32
#include "utf8_arguments.h"
#endif

namespace vadra::cli {
namespace {

// Until the boards start, Ctrl-C and SIGTERM end the program as they always
// do: nothing has been sent to a board that a stop would have to bring to rest.
int Run(int argc, char** argv) {
  CliOptions options;
  if (const std::optional<int> status = ParseCliOptions(argc, argv, options)) return *status;
  switch (ModeOf(options)) {
    case CliMode::kListPorts: return ListPorts();
    case CliMode::kCheck: return CheckRomFile(options);
    case CliMode::kRead: return ReadBoard(options);
    case CliMode::kEraseOnly: return EraseBoards(options);
    case CliMode::kVerifyOnly: return VerifyBoards(options);
    case CliMode::kIdentify: return IdentifyBoards(options);
    case CliMode::kDryRun: return DryRunBoards(options);
    case CliMode::kLoad: break;
  }
  return LoadBoards(options);
}

}  // namespace
}  // namespace vadra::cli

int main(int argc, char** argv) {
#ifdef _WIN32
  // The command line as the system holds it (UTF-16), in the loader's UTF-8.
  vadra::cli::Utf8Arguments args;
  // args owns what Argv() hands out and lives until Run() returns. With a count of 0 the plain
  // argv is used instead.
  if (args.Count() > 0) return vadra::cli::Run(args.Count(), args.Argv());
#endif
  return vadra::cli::Run(argc, argv);
}
