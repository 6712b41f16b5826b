#include "board_modes.h"

#include <cstdio>
#include <string>

#include "board_choice.h"
#include "board_ports.h"
#include "cli_error.h"
#include "cli_mode.h"
#include "exit_codes.h"
#include "port_auto.h"
#include "read_out.h"
#include "rom_file_options.h"
#include "run_boards.h"

namespace vadra::cli {
namespace {

Result<RomFileOptions, ExitCode> BoardLineOf(const CliOptions& options) {
  Result<RomFileOptions, ExitCode> rom = RomFileOptionsOf(options);
  if (!rom) return rom;
  if (const std::optional<std::string> conflict = OptionConflict(options)) return Fail(kExitUsage, *conflict);
  return rom;
}

// The line with --port auto replaced by the one port where a board answered.
Result<CliOptions, ExitCode> WithAutoPort(const CliOptions& options, const RomFileOptions& rom) {
  const std::vector<std::string> named = PortsNamed(options);
  bool automatic = false;
  for (const std::string& port : named) automatic = automatic || port == kAutoPort;
  if (!automatic || options.simulate) return options;  // --simulate ignores --port
  if (named.size() > 1) return Fail(kExitUsage, "--port auto finds one board: no other --port beside it");
  const Result<LoadChoice, ExitCode> choice = SharedChoiceOf(options, rom);
  if (!choice) return choice.failure();
  const Result<std::string, ExitCode> found = FindAutoPort(*choice, AutoPortCandidates(), options.verbose > 0);
  if (!found) return found.failure();
  if (!options.quiet) std::printf("port auto: %s answered\n", Shown(*found).c_str());
  CliOptions line = options;
  line.ports = {*found};
  return line;
}

int RunBoardsWith(const CliOptions& options, const RomFileOptions& rom, const LoadMode& mode) {
  const Result<CliOptions, ExitCode> line = WithAutoPort(options, rom);
  if (!line) return ExitWith(line);
  return RunBoards(*line, rom, mode);
}

int RunBoardsAs(LoadMode::Kind kind, const CliOptions& options) {
  const Result<RomFileOptions, ExitCode> rom = BoardLineOf(options);
  if (!rom) return ExitWith(rom);
  LoadMode mode;
  mode.kind = kind;
  return RunBoardsWith(options, *rom, mode);
}

}  // namespace

int ReadBoard(const CliOptions& options) {
  const Result<RomFileOptions, ExitCode> rom = BoardLineOf(options);
  if (!rom) return ExitWith(rom);
  ReadRange range;
  if (std::string reason; !ParseReadRange(options.read, range, reason)) {
    SayError(reason);
    return kExitUsage;
  }
  // One range, one file: several boards would write it over each other.
  if (options.ports.size() > 1 || (options.simulate && options.boards > 1) || options.repeat != 1) {
    SayError("--read reads one board: one --port, no --boards or --repeat");
    return kExitUsage;
  }
  LoadMode mode;
  mode.kind = LoadMode::Kind::kRead;
  mode.address = range.address;
  mode.length = range.length;
  mode.keep = [path = options.out, address = range.address](const std::vector<uint8_t>& bytes, std::string& why) {
    return WriteReadFile(path, address, bytes, why);
  };
  return RunBoardsWith(options, *rom, mode);
}

int EraseBoards(const CliOptions& options) { return RunBoardsAs(LoadMode::Kind::kEraseOnly, options); }

int VerifyBoards(const CliOptions& options) { return RunBoardsAs(LoadMode::Kind::kVerifyOnly, options); }

int LoadBoards(const CliOptions& options) { return RunBoardsAs(LoadMode::Kind::kLoad, options); }

int IdentifyBoards(const CliOptions& options) { return RunBoardsAs(LoadMode::Kind::kIdentify, options); }

int DryRunBoards(const CliOptions& options) { return RunBoardsAs(LoadMode::Kind::kDryRun, options); }

}  // namespace vadra::cli
