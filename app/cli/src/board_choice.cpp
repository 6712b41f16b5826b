#include "board_choice.h"

#include <string>

#include "vadra/kinds/target_kinds.h"
#include "vadra/load/monitor_override.h"

namespace vadra::cli {

Result<LoadChoice, ExitCode> SharedChoiceOf(const CliOptions& options, const RomFileOptions& rom) {
  LoadChoice choice;
  choice.kind = static_cast<int16_t>(options.kind);
  choice.monitorBaud = FindTargetKind(options.kind)->monitorBaudSetting;  // kind 10 expects 38400
  choice.retries = options.retries;
  choice.verify = !options.noVerify;
  choice.verifyUnknownRead = options.verifyUnknownRead;
  choice.chipEraseRepair = options.chipEraseRepair;
  choice.fast = !options.noFast;
  choice.full = options.full;
  choice.romInput = rom.input;
  choice.flashRange = rom.flashRange;
  if (!options.monitor.empty()) {
    std::string reason;
    choice.monitorImage = LoadMonitorOverride(options.monitor.c_str(), options.kind, reason);
    if (!choice.monitorImage) return Fail(kExitCheckFailed, reason);  // names the file and the line
  }
  choice.simulatedBoard = options.simulate;
  // --identify downloads no monitor, so a stand-in image never comes to run.
  if (std::string reason; !options.identify && !MonitorChoiceUsable(choice, reason)) return Fail(kExitUsage, reason);
  return choice;
}

}  // namespace vadra::cli
