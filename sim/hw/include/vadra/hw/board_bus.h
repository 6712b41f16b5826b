#pragma once
// The bus of a 68000-family board: RAM blocks and devices at fixed address
// ranges, each optionally behind a chip select the board's set-up turns on.
//
// An access where nothing answers has no DTACK; the board's bus monitor
// would raise a bus error, which the interpreter does not model. The bus
// records it instead (reads give 0xFF, writes are dropped) and whoever runs
// the processor treats it as the program having run wild.
#include <cstdint>
#include <string>
#include <vector>

#include "vadra/hw/device.h"
#include "vadra/m68k/bus.h"

namespace vadra::sim {

class BoardBus : public Bus {
 public:
  // `bytes` stay owned by the caller and must outlive the bus. A region with
  // `selected` answers only while *selected is true.
  void MapRam(uint32_t first, uint8_t* bytes, uint32_t size, const bool* selected = nullptr);
  void MapDevice(uint32_t first, uint32_t size, Device& device, const bool* selected = nullptr);

  uint8_t Read8(uint32_t address) override;
  uint16_t Read16(uint32_t address) override;
  uint32_t Read32(uint32_t address) override;
  void Write8(uint32_t address, uint8_t value) override;
  void Write16(uint32_t address, uint16_t value) override;
  void Write32(uint32_t address, uint32_t value) override;
  int AcknowledgeInterrupt(int level) override;
  void ResetDevices() override;

  // Every live device catches up with SimTime; then the highest level requested.
  void Advance();
  int InterruptLevel() const;
  uint64_t NextEvent() const;
  // Whether a device was accessed since the last call: its state, interrupt
  // request or next event may have changed.
  bool TakeDeviceTouched() {
    const bool t = touched_;
    touched_ = false;
    return t;
  }

  bool BusError() const { return busErrors_ != 0; }
  const std::string& BusErrorReason() const { return busErrorReason_; }
  void ClearBusError();

 private:
  struct Region {
    uint32_t first = 0;
    uint32_t size = 0;
    uint8_t* ram = nullptr;
    Device* device = nullptr;
    const bool* selected = nullptr;
  };
  Region* Find(uint32_t address, uint32_t n);
  void Fault(const char* what, uint32_t address);

  std::vector<Region> regions_;
  std::vector<Device*> live_;
  bool touched_ = false;
  Region* last_ = nullptr;  // most accesses hit the region of the one before
  uint32_t busErrors_ = 0;
  std::string busErrorReason_;
};

}  // namespace vadra::sim
