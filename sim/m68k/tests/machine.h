#pragma once
// A processor on 1 MB of RAM with its reset vectors set, for hand-assembled
// programs: SSP 0x8000, PC 0x1000.
#include <cstdint>
#include <vector>

#include "vadra/m68k/cpu.h"

namespace vadra::sim::testing {

constexpr uint32_t kProgram = 0x1000;
constexpr uint32_t kStackTop = 0x8000;

template <typename BusT = Ram>
struct Machine {
  explicit Machine(CpuModel model = CpuModel::M68010) : cpu(bus, model) {
    bus.Write32(0, kStackTop);
    bus.Write32(4, kProgram);
    cpu.Reset();
  }
  void Code(uint32_t address, const std::vector<uint16_t>& words) { bus.LoadWords(address, words); }
  // The handler of `vector`, through a table at `base`.
  void Vector(int vector, uint32_t handler, uint32_t base = 0) { bus.Write32(base + 4 * vector, handler); }
  uint16_t Word(uint32_t address) { return bus.Read16(address); }
  uint32_t Long(uint32_t address) { return bus.Read32(address); }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) cpu.Step();
  }

  BusT bus{1u << 20};
  Cpu cpu;
};

}  // namespace vadra::sim::testing
