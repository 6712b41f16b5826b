#include "target_access.h"
#include "vadra/image/flash_program.h"

namespace vadra {

uint32_t RestartAddress(int kind) {
  switch (kind) {
    case 9: return 0xC10020;
    case 10: return 0xC05020;
    default: return 0x400420;
  }
}

uint8_t FlashWriteCommand(int kind) { return kind == 9 || kind == 10 ? 0x89 : 0x84; }

bool RestartReceiver() {
  if (!targetLink) return false;
  RunAt(*targetLink, RestartAddress(targetKind));
  return true;
}

}  // namespace vadra
