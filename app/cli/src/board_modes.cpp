#include "board_modes.h"

#include <string>

#include "cli_error.h"
#include "cli_mode.h"
#include "exit_codes.h"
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

int RunBoardsAs(LoadMode::Kind kind, const CliOptions& options) {
  const Result<RomFileOptions, ExitCode> rom = BoardLineOf(options);
  if (!rom) return ExitWith(rom);
  LoadMode mode;
  mode.kind = kind;
  return RunBoards(options, *rom, mode);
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
  return RunBoards(options, *rom, mode);
}

int EraseBoards(const CliOptions& options) { return RunBoardsAs(LoadMode::Kind::kEraseOnly, options); }

int VerifyBoards(const CliOptions& options) { return RunBoardsAs(LoadMode::Kind::kVerifyOnly, options); }

int LoadBoards(const CliOptions& options) { return RunBoardsAs(LoadMode::Kind::kLoad, options); }

}  // namespace vadra::cli
