/*
 * Decides whether a load choice can be used before the board is spoken to. ValidChoice looks at
 * the kind and the port; MonitorChoiceUsable looks at whether there is a monitor fit to download.
 * Both leave a reason to show the operator when they refuse.
 */
#include "vadra/app/load_choice.h"

namespace vadra {

BoardLinkSettings LinkSettingsOf(const LoadChoice& c) { return c; }

LoadOptions LoadOptionsOf(const LoadChoice& c) { return c; }

bool ValidChoice(const LoadChoice& choice, std::string& reason) {
  if (FindTargetKind(choice.kind) == nullptr) {
    reason = "unknown target kind " + std::to_string(choice.kind) + " (kinds are " +
             std::to_string(kFirstKind) + " to " + std::to_string(kLastKind) + ")";
    return false;
  }
  if (choice.port.empty()) {
    reason = "no port chosen";
    return false;
  }
  return true;
}

bool NeedsBoardsOwnMonitor(const LoadChoice& choice) {
  // A stand-in would be started on the board and leave it running filler.
  const TargetKindRow* row = FindTargetKind(choice.kind);
  // An unknown kind has no row and counts as needing nothing here; refusing it is left to
  // ValidChoice, which the controller may call after this check.
  const MonitorImageInfo* carried = row ? row->monitor : nullptr;
  return !choice.monitorImage && carried != nullptr && carried->standIn && !choice.simulatedBoard;
}

bool MonitorChoiceUsable(const LoadChoice& choice, std::string& reason) {
  if (!NeedsBoardsOwnMonitor(choice)) return true;
  reason = "kind " + std::to_string(choice.kind) +
           " needs the board's own monitor: give it as an S-record file (--monitor FILE, or VADRA_MONITOR "
           "for the windows); vadra-sim --write-monitor FILE writes one for its simulated board";
  return false;
}

}  // namespace vadra
