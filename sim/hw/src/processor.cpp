#include "vadra/hw/processor.h"

#include <algorithm>
#include <cstdio>

namespace vadra::sim {

Processor::Processor(BoardBus& bus, SimTime& time, CpuModel model) : bus_(bus), time_(time), cpu_(bus, model) {
  time_.cycles = cpu_.Cycles();
}

Processor::Outcome Processor::Run(uint64_t cycles, const std::vector<Watch>& watches) {
  Outcome out;
  const uint64_t end = cpu_.Cycles() + cycles;
  // The devices are looked at again only when they may have changed: an
  // access to one, or the time of its next event.
  uint64_t due = 0;
  int level = 0;
  bool fresh = false;
  for (;;) {
    time_.cycles = cpu_.Cycles();
    if (!fresh || bus_.TakeDeviceTouched() || time_.cycles >= due) {
      bus_.Advance();
      level = bus_.InterruptLevel();
      due = bus_.NextEvent();
      cpu_.SetInterruptLevel(level);
      bus_.TakeDeviceTouched();
      fresh = true;
    }
    const uint32_t pc = cpu_.Pc() & kAddressMask;
    out.pc = pc;
    for (size_t i = 0; i < watches.size(); ++i) {
      if (pc >= watches[i].first && pc <= watches[i].last) {
        out.kind = Outcome::Kind::Watched;
        out.watch = i;
        return out;
      }
    }
    if (time_.cycles >= end) {
      out.kind = Outcome::Kind::Spent;
      return out;
    }
    const int mask = (cpu_.Sr() >> 8) & 7;
    const bool wakes = level > mask || level == 7;
    if (cpu_.Status() == CpuStatus::Stopped && !wakes) {
      // Only a device can end the STOP: go straight to its next change. The
      // interpreter must not run on by itself, since the interrupt lines
      // follow the devices only here.
      const uint64_t next = std::min(due, end);
      if (next > time_.cycles) {
        cpu_.Run(next - time_.cycles);
      } else {
        cpu_.Step();
      }
    } else {
      cpu_.Step();
    }
    if (cpu_.Status() == CpuStatus::Fault) {
      out.kind = Outcome::Kind::Fault;
      out.pc = cpu_.Pc() & kAddressMask;
      out.reason = cpu_.FaultReason();
      time_.cycles = cpu_.Cycles();
      return out;
    }
    if (bus_.BusError()) {
      out.kind = Outcome::Kind::BusError;  // out.pc: the instruction that made the access
      out.reason = bus_.BusErrorReason();
      bus_.ClearBusError();
      time_.cycles = cpu_.Cycles();
      return out;
    }
  }
}

}  // namespace vadra::sim
