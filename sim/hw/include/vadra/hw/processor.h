#pragma once
// The board's processor stepped together with its bus: devices follow the
// processor's cycle count, the interrupt lines follow the devices, and a run
// ends where its caller wants to take over.
#include <cstdint>
#include <string>
#include <vector>

#include "vadra/hw/board_bus.h"
#include "vadra/hw/device.h"
#include "vadra/m68k/cpu.h"

namespace vadra::sim {

class Processor {
 public:
  // `time` is kept equal to the processor's cycle count while it runs.
  Processor(BoardBus& bus, SimTime& time, CpuModel model = CpuModel::M68010);

  Cpu& cpu() { return cpu_; }

  // Addresses the caller wants back: a run stops before an instruction
  // whose address lies in [first, last].
  struct Watch {
    uint32_t first;
    uint32_t last;
  };

  struct Outcome {
    enum class Kind : uint8_t {
      Watched,   // the program counter reached watches[watch]
      Spent,     // the cycles given have passed
      Fault,     // the processor stopped on something it does not model (address error)
      BusError,  // an access nothing answered
    };
    Kind kind = Kind::Spent;
    size_t watch = 0;
    uint32_t pc = 0;  // where it stopped; for a bus error, the instruction that erred
    std::string reason;
  };

  // Runs for at most `cycles`. A stopped processor skips ahead to the next
  // device event instead of idling cycle by cycle.
  Outcome Run(uint64_t cycles, const std::vector<Watch>& watches);

  uint64_t Cycles() const { return cpu_.Cycles(); }

 private:
  BoardBus& bus_;
  SimTime& time_;
  Cpu cpu_;
};

}  // namespace vadra::sim
