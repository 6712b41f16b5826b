/*
 * Builds word and long accesses from byte ones, high part first, so a device needs only Read8 and
 * Write8.
 */
#include "vadra/hw/device.h"

namespace vadra::sim {

uint16_t Device::Read16(uint32_t offset) {
  // A separate statement fixes the order, since the operands of | have none and reads can change
  // the device.
  const uint8_t high = Read8(offset);
  return static_cast<uint16_t>(high << 8 | Read8(offset + 1));
}

void Device::Write16(uint32_t offset, uint16_t value) {
  Write8(offset, static_cast<uint8_t>(value >> 8));
  Write8(offset + 1, static_cast<uint8_t>(value));
}

uint32_t Device::Read32(uint32_t offset) {
  const uint32_t high = Read16(offset);
  return high << 16 | Read16(offset + 2);
}

void Device::Write32(uint32_t offset, uint32_t value) {
  Write16(offset, static_cast<uint16_t>(value >> 16));
  Write16(offset + 2, static_cast<uint16_t>(value));
}

}  // namespace vadra::sim
