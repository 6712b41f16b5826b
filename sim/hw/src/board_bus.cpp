/*
 * Routes each processor access to the mapped region that holds all its bytes, RAM directly and
 * devices by an offset from the region's start. An access with no such region reads as ones or is
 * dropped, and is counted as a bus error until ClearBusError. Whatever may change a device's state
 * from the processor's side sets touched_. Live devices are also polled for time, interrupts and
 * their next event.
 */
#include "vadra/hw/board_bus.h"

#include <algorithm>
#include <cstdio>

namespace vadra::sim {

void BoardBus::MapRam(uint32_t first, uint8_t* bytes, uint32_t size, const bool* selected) {
  regions_.push_back({first, size, bytes, nullptr, selected});
  // Growing the vector can move its elements, so the remembered pointer must not outlive the push.
  last_ = nullptr;
}

void BoardBus::MapDevice(uint32_t first, uint32_t size, Device& device, const bool* selected) {
  regions_.push_back({first, size, nullptr, &device, selected});
  last_ = nullptr;
  // A device mapped at several places joins the list once, so Advance reaches it once per call.
  if (device.Live() && std::find(live_.begin(), live_.end(), &device) == live_.end()) live_.push_back(&device);
}

// The select flag is read on each lookup, even for the remembered region, so a changed chip select
// counts from the next access. The size test comes first because r.size - n would wrap. In a
// region of 0x20 bytes a word at 0x1F fails, as 0x1F exceeds 0x1E.
BoardBus::Region* BoardBus::Find(uint32_t address, uint32_t n) {
  address &= kAddressMask;
  auto holds = [&](const Region& r) {
    return r.size >= n && address >= r.first && address - r.first <= r.size - n &&
           (r.selected == nullptr || *r.selected);
  };
  if (last_ != nullptr && holds(*last_)) return last_;
  for (Region& r : regions_)
    if (holds(r)) return last_ = &r;
  return nullptr;
}

void BoardBus::Fault(const char* what, uint32_t address) {
  // Later errors are only counted; the text stays that of the first.
  if (busErrors_++ == 0) {
    char text[80];
    std::snprintf(text, sizeof text, "bus error: %s at 0x%06X, nothing answers there", what,
                  address & kAddressMask);
    busErrorReason_ = text;
  }
}

void BoardBus::ClearBusError() {
  busErrors_ = 0;
  busErrorReason_.clear();
}

uint8_t BoardBus::Read8(uint32_t address) {
  Region* r = Find(address, 1);
  if (r == nullptr) {
    Fault("byte read", address);
    return 0xFF;
  }
  const uint32_t o = (address & kAddressMask) - r->first;
  if (r->ram) return r->ram[o];
  touched_ = true;
  return r->device->Read8(o);
}

uint16_t BoardBus::Read16(uint32_t address) {
  Region* r = Find(address, 2);
  if (r == nullptr) {
    Fault("word read", address);
    return 0xFFFF;
  }
  const uint32_t o = (address & kAddressMask) - r->first;
  // Big-endian, as the 68000 orders memory: the high byte is at the lower address.
  if (r->ram) return static_cast<uint16_t>(r->ram[o] << 8 | r->ram[o + 1]);
  touched_ = true;
  return r->device->Read16(o);
}

uint32_t BoardBus::Read32(uint32_t address) {
  Region* r = Find(address, 4);
  if (r == nullptr || r->ram) return Bus::Read32(address);  // RAM, or two cycles that may straddle regions
  touched_ = true;
  return r->device->Read32((address & kAddressMask) - r->first);
}

void BoardBus::Write8(uint32_t address, uint8_t value) {
  Region* r = Find(address, 1);
  if (r == nullptr) return Fault("byte write", address);
  const uint32_t o = (address & kAddressMask) - r->first;
  if (r->ram) {
    r->ram[o] = value;
  } else {
    touched_ = true;
    r->device->Write8(o, value);
  }
}

void BoardBus::Write16(uint32_t address, uint16_t value) {
  Region* r = Find(address, 2);
  if (r == nullptr) return Fault("word write", address);
  const uint32_t o = (address & kAddressMask) - r->first;
  if (r->ram) {
    r->ram[o] = static_cast<uint8_t>(value >> 8);
    r->ram[o + 1] = static_cast<uint8_t>(value);
  } else {
    touched_ = true;
    r->device->Write16(o, value);
  }
}

void BoardBus::Write32(uint32_t address, uint32_t value) {
  Region* r = Find(address, 4);
  // A device that holds all four bytes gets a single call, which lets a RegisterRecorder report a
  // long write as one entry.
  if (r == nullptr || r->ram) return Bus::Write32(address, value);
  touched_ = true;
  r->device->Write32((address & kAddressMask) - r->first, value);
}

// Devices sharing a level are answered in the order they were mapped.
int BoardBus::AcknowledgeInterrupt(int level) {
  touched_ = true;
  for (Device* d : live_)
    if (d->InterruptLevel() == level) return d->AcknowledgeInterrupt();
  // Nobody answers the acknowledge: the bus monitor ends the cycle with a
  // bus error, which the processor takes as a spurious interrupt.
  return kSpurious;
}

// Deselected devices are reset too, and one mapped in two regions is reset twice.
void BoardBus::ResetDevices() {
  touched_ = true;
  for (Region& r : regions_)
    if (r.device != nullptr) r.device->Reset();
}

void BoardBus::Advance() {
  for (Device* d : live_) d->Advance();
}

int BoardBus::InterruptLevel() const {
  int level = 0;
  for (const Device* d : live_) level = std::max(level, d->InterruptLevel());
  return level;
}

// Gives kNever when no live device has anything pending.
uint64_t BoardBus::NextEvent() const {
  uint64_t next = kNever;
  for (const Device* d : live_) next = std::min(next, d->NextEvent());
  return next;
}

}  // namespace vadra::sim
