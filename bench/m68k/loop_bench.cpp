// Interpreter speed on a counted DBRA loop with some ALU and memory work,
// in millions of instructions per second and as a multiple of an 8 MHz
// 68010's clock. Prints figures, asserts nothing.
#include <chrono>
#include <cstdio>

#include "vadra/m68k/cpu.h"

int main() {
  using vadra::sim::Cpu;
  using vadra::sim::CpuModel;
  using vadra::sim::Ram;

  Ram ram(1u << 20);
  ram.Write32(0, 0x8000);
  ram.Write32(4, 0x1000);
  ram.LoadWords(0x1000, {
      0x41F9, 0x0000, 0x4000,  // start: LEA $4000,A0
      0x303C, 0x270F,          //        MOVE.W #9999,D0
      0xD280,                  // loop:  ADD.L D0,D1
      0xB142,                  //        EOR.W D0,D2
      0xE38B,                  //        LSL.L #1,D3
      0x20C1,                  //        MOVE.L D1,(A0)+
      0x51C8, 0xFFF6,          //        DBRA D0,loop
      0x60E8,                  //        BRA start
  });
  Cpu cpu(ram, CpuModel::M68010);
  cpu.Reset();

  cpu.Run(2'000'000);  // warm up the tables and caches
  const uint64_t instructions0 = cpu.Instructions(), cycles0 = cpu.Cycles();
  const auto t0 = std::chrono::steady_clock::now();
  double seconds = 0;
  while (seconds < 1.0) {
    cpu.Run(50'000'000);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double instructions = static_cast<double>(cpu.Instructions() - instructions0);
  const double cycles = static_cast<double>(cpu.Cycles() - cycles0);
  std::printf("m68k loop: %.1f million instructions per second (%.0f instructions in %.2f s)\n",
              instructions / seconds / 1e6, instructions, seconds);
  std::printf("m68k loop: %.1f simulated MHz, %.0fx an 8 MHz part\n", cycles / seconds / 1e6,
              cycles / seconds / 8e6);
  return cpu.Status() == vadra::sim::CpuStatus::Running ? 0 : 1;  // the loop never stops
}
