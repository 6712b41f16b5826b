#include "vadra/load/fast_mode.h"
#include "vadra/load/flash_program.h"

namespace vadra {

bool RestartReceiver(TargetSession& session) {
  if (!session.targetLink) return false;
  LeaveFastStage(session);  // the restart is the monitor's command
  RunAt(*session.targetLink, session.row.restartAddress);
  return true;
}

}  // namespace vadra
