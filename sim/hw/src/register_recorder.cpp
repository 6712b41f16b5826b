/*
 * Stores register writes as bytes, high byte first, and passes each to an optional observer with
 * its full address and width in bits.
 */
#include "vadra/hw/register_recorder.h"

namespace vadra::sim {

RegisterRecorder::RegisterRecorder(uint32_t first, uint32_t size) : first_(first), bytes_(size, 0) {}

void RegisterRecorder::Take(uint32_t offset, uint32_t value, unsigned bytes) {
  // High byte first: the long 0x00001F7F at offset 0x40 is stored as 00 00 1F 7F.
  for (unsigned i = 0; i < bytes; ++i)
    bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
  if (observer_) observer_(first_ + offset, static_cast<uint8_t>(8 * bytes), value);
}

void RegisterRecorder::Write8(uint32_t offset, uint8_t value) { Take(offset, value, 1); }
void RegisterRecorder::Write16(uint32_t offset, uint16_t value) { Take(offset, value, 2); }
void RegisterRecorder::Write32(uint32_t offset, uint32_t value) { Take(offset, value, 4); }

}  // namespace vadra::sim
