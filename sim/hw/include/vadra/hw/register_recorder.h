#pragma once
// Registers that keep what is written to them and tell the board about each
// bus write: the processor's register block at 0xFFF000 and the device
// registers at 0x1E00..0x1FFF (0x1E0A, 0x1E30..0x1E38, the chip-select slots
// 0x1F00..0x1F3F). They read back what was last written (0 before that).
#include <cstdint>
#include <functional>
#include <vector>

#include "vadra/hw/device.h"

namespace vadra::sim {

class RegisterRecorder : public Device {
 public:
  // Address (absolute), width in bits (8, 16 or 32) and value of one bus write,
  // after the bytes are stored.
  using Observer = std::function<void(uint32_t address, uint8_t width, uint32_t value)>;

  RegisterRecorder(uint32_t first, uint32_t size);

  void SetObserver(Observer observer) { observer_ = std::move(observer); }

  uint8_t Read8(uint32_t offset) override { return bytes_[offset]; }
  void Write8(uint32_t offset, uint8_t value) override;
  void Write16(uint32_t offset, uint16_t value) override;
  // One 32-bit entry for a long write, as the 0x81 writes of four bytes are.
  void Write32(uint32_t offset, uint32_t value) override;

  // Direct access for writes that do not come over the processor's bus.
  uint32_t First() const { return first_; }
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
  bool Holds(uint32_t address) const { return address >= first_ && address - first_ < bytes_.size(); }
  uint8_t Stored(uint32_t address) const { return bytes_[address - first_]; }
  void Store(uint32_t address, uint8_t value) { bytes_[address - first_] = value; }

 private:
  void Take(uint32_t offset, uint32_t value, unsigned bytes);
  const uint32_t first_;
  std::vector<uint8_t> bytes_;
  Observer observer_;
};

}  // namespace vadra::sim
