#include "vadra/image/flash_program.h"

namespace vadra {

bool RestartReceiver(TargetSession& session) {
  if (!session.targetLink) return false;
  RunAt(*session.targetLink, session.row.restartAddress);
  return true;
}

}  // namespace vadra
