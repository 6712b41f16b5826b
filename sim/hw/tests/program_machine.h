#pragma once
// A small 68000 board for running test programs: RAM at 0..0xFFFF (vectors,
// the parameter block at 0xF00, the program at 0x1000, the stack below
// 0x8000), flash at 0x400000 and the DUART at 0xE00000 as on the board, with
// channel A on a virtual line. The hardware tests and the hardware benchmark
// both drive it.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vadra/hw/am29f400.h"
#include "vadra/hw/board_bus.h"
#include "vadra/hw/mc68681.h"
#include "vadra/hw/processor.h"
#include "vadra/sim/virtual_line.h"

namespace vadra::sim {

struct ProgramMachine {
  static constexpr uint32_t kParam = 0x0F00;
  static constexpr uint32_t kEntry = 0x1000;
  static constexpr uint32_t kFlash = 0x400000;

  explicit ProgramMachine(Am29f400::Timing timing = {}) : flash(time, 0x80000, timing) {
    bus.MapRam(0, ram.data(), static_cast<uint32_t>(ram.size()));
    bus.MapDevice(0xE00000, Mc68681::kSize, duart);
    bus.MapDevice(kFlash, flash.Size(), flash);
    duart.Attach(0, &line.board());
  }

  // Copies a flat program binary to kEntry and resets into it.
  bool Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (code.empty() || code.size() > 0x4000) return false;
    std::copy(code.begin(), code.end(), ram.begin() + kEntry);
    Long(0, 0x8000);  // reset vector: stack
    Long(4, kEntry);  //               entry
    cpu.cpu().Reset();
    return true;
  }

  void Long(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) ram[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  uint32_t Long(uint32_t at) const {
    return static_cast<uint32_t>(ram[at] << 24 | ram[at + 1] << 16 | ram[at + 2] << 8 | ram[at + 3]);
  }
  uint16_t Word(uint32_t at) const { return static_cast<uint16_t>(ram[at] << 8 | ram[at + 1]); }
  void Word(uint32_t at, uint16_t v) {
    ram[at] = static_cast<uint8_t>(v >> 8);
    ram[at + 1] = static_cast<uint8_t>(v);
  }

  SimTime time;
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000, 0);
  BoardBus bus;
  Mc68681 duart{time, 4};
  Am29f400 flash;
  VirtualLine line;
  Processor cpu{bus, time};
};

}  // namespace vadra::sim
