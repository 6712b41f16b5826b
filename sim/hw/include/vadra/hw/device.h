#pragma once
// A device on the board's bus, and the simulated time devices follow.
#include <cstdint>

#include "vadra/m68k/bus.h"

namespace vadra::sim {

// Simulated time of one board: processor clock cycles at its nominal rate.
// Devices read `cycles` when they are accessed or advanced; the processor
// loop keeps it equal to the processor's cycle count.
struct SimTime {
  static constexpr uint32_t kNominalHz = 16000000;
  uint64_t cycles = 0;
  uint32_t hz = kNominalHz;

  uint64_t FromMicros(uint64_t us) const { return us * hz / 1000000; }
  uint64_t FromMillis(uint64_t ms) const { return ms * hz / 1000; }
  double Micros(uint64_t c) const { return static_cast<double>(c) * 1e6 / hz; }
};

inline constexpr uint64_t kNever = ~uint64_t{0};

// Offsets are from the device's first address; word and long accesses come
// at even offsets. The defaults split wider accesses into byte cycles, high
// byte first, which suits 8-bit devices on the data bus's one half.
class Device {
 public:
  virtual ~Device() = default;

  virtual uint8_t Read8(uint32_t offset) = 0;
  virtual void Write8(uint32_t offset, uint8_t value) = 0;
  virtual uint16_t Read16(uint32_t offset);
  virtual void Write16(uint32_t offset, uint16_t value);
  virtual uint32_t Read32(uint32_t offset);
  virtual void Write32(uint32_t offset, uint32_t value);

  // Lets time-driven work (a character finishing, an erase ending) catch up
  // with SimTime, and says when the next such change is due.
  virtual void Advance() {}
  virtual uint64_t NextEvent() const { return kNever; }

  // The interrupt request level the device drives (0: none), and its answer
  // to the acknowledge cycle (a vector number, or Bus::kAutovector).
  virtual int InterruptLevel() const { return 0; }
  virtual int AcknowledgeInterrupt() { return Bus::kAutovector; }

  // The board's reset line (the RESET instruction).
  virtual void Reset() {}

  // Whether Advance, NextEvent or the interrupt matter for this device; the
  // bus consults only these between instructions.
  bool Live() const { return live_; }

 protected:
  bool live_ = false;
};

}  // namespace vadra::sim
