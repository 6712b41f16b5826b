/*
 * Lists the serial devices or checks a ROM file, and returns the program's exit status. The check
 * resolves its read options first and stops there if they are refused; otherwise the warnings, the
 * result text and the optional JSON document all come from one set of findings.
 */
#include "offline_modes.h"

#include <cstdio>
#include <string>

#include "cli_error.h"
#include "exit_codes.h"
#include "rom_file_options.h"
#include "run_report.h"
#include "vadra/link/serial_devices.h"
#include "vadra/load/rom_fit.h"
#include "vadra/rom/rom_check.h"

namespace vadra::cli {

int ListPorts() {
  const auto devices = ListSerialDevices();
  // An empty list still ends with kExitDone.
  if (devices.empty()) std::printf("no serial devices found\n");
  for (const auto& d : devices) {
    std::printf("%-16s %-6s %s\n", d.path.c_str(), d.comName.c_str(), d.description.c_str());
  }
  return kExitDone;
}

int CheckRomFile(const CliOptions& options) {
  const Result<RomFileOptions, ExitCode> rom = RomFileOptionsOf(options);
  if (!rom) return ExitWith(rom);
  // The kind lookup is dereferenced untested, so options.kind must already name a known kind.
  const RomCheck check =
      CheckRomFileFor(options.rom.c_str(), *FindTargetKind(options.kind), rom->input, rom->flashRange);
  const int code = check.ok ? kExitDone : kExitCheckFailed;
  CheckFacts found{check.ok, check.ok ? FormatRomCheckSummary(check) : FormatRomCheckError(check) + "\n",
                   check.warnings};
  // A warning leaves the file loadable: the summary follows, and the status.
  for (const std::string& warning : check.warnings) SayError("warning: " + warning);
  // With --json - the document is all that goes to stdout.
  std::fputs(found.text.c_str(), options.json == "-" ? stderr : stdout);
  if (!options.json.empty()) {
    RunFacts run{"check", options.kind, options.rom, true, UtcNow(), code, false, {}};
    // A document that cannot be written is reported, but the status stays the check's own.
    if (!WriteJsonDocument(options.json, CheckJson(run, found))) SayError("cannot write " + options.json);
  }
  return code;
}

}  // namespace vadra::cli
