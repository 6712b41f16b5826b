#include "load_common.h"
#include "target_access.h"
#include "vadra/image/flash_program.h"
#include "vadra/link/port.h"

namespace vadra {

using namespace load_detail;

int EraseFlash() {
  ClearReason();
  if (!monitorRunning || !targetLink) return Fail(-100, "the monitor is not running");
  PurgeInput();
  if (targetKind == 10) {
    // Kind 10's monitor erases in two commands; a refused first one means the
    // second is never sent.
    if (Erase87(*targetLink) < 0) return Fail(-105, "erase command 0x87 refused or unanswered");
    if (Erase8F(*targetLink) < 0) return Fail(-106, "erase command 0x8F refused or unanswered");
    return 0;
  }
  if (!flashEraser) return Fail(-104, "no flash eraser");
  const int r = flashEraser->Erase(targetKind);
  if (r != 0) {
    return Fail(-104, r == -1   ? "no erase status from the target"
                      : r == 78 ? "the target reported the erase failed (NAK)"
                                : "unexpected erase status from the target");
  }
  return 0;
}

}  // namespace vadra
