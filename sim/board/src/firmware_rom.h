#pragma once
// What the processor sees of the boot firmware's ROM on a 68000-family
// board. The firmware itself is the board model; the processor only runs the
// code the firmware calls. Its ROM gives that code a vector table whose
// every entry leads to its own handler address, and a point the firmware's
// calls return to: the board watches for the processor reaching either and
// takes over there. Nothing here is ever executed.
#include <cstdint>

#include "vadra/hw/device.h"

namespace vadra::sim {

class FirmwareRom : public Device {
 public:
  static constexpr uint32_t kBase = 0xF00000;
  static constexpr uint32_t kSize = 0x1000;
  static constexpr uint32_t kHandlers = kBase + 0x400;     // vector n leads to kHandlers + 4n
  static constexpr uint32_t kHandlersLast = kBase + 0x7FF;
  static constexpr uint32_t kReturnPoint = kBase + 0x800;  // where the firmware's calls return
  // The firmware's supervisor stack in boot RAM, below the device registers.
  static constexpr uint32_t kStackTop = 0x1C00;

  uint8_t Read8(uint32_t offset) override {
    if (offset < 0x400) {
      const uint32_t handler = kHandlers + (offset & ~3u);
      return static_cast<uint8_t>(handler >> (8 * (3 - (offset & 3))));
    }
    return offset & 1 ? 0x71 : 0x4E;  // NOP
  }
  void Write8(uint32_t, uint8_t) override {}  // ROM
};

}  // namespace vadra::sim
