#include "vadra/load/fast_mode.h"
#include "vadra/load/flash_program.h"

namespace vadra {

bool RestartReceiver(LoadPass& session) {
  if (!session.board.link) return false;
  LeaveFastStage(session);  // the restart is the monitor's command
  RunAt(*session.board.link, session.board.row.restartAddress);
  return true;
}

}  // namespace vadra
