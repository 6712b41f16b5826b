/*
 * Supplies the bus defaults and a flat big-endian RAM. Long accesses are built from two word
 * accesses unless a device overrides them; the RAM does so for speed when all four bytes lie
 * inside it, and otherwise falls back to narrower accesses that check each byte.
 */
#include "vadra/m68k/bus.h"

namespace vadra::sim {

uint32_t Bus::Read32(uint32_t address) {
  // Read in its own statement because C++ does not fix the evaluation order of the operands of |.
  uint32_t high = Read16(address);
  // The second word wraps at 24 bits: a long at 0xFFFFFE continues at 0x000000.
  return (high << 16) | Read16((address + 2) & kAddressMask);
}

void Bus::Write32(uint32_t address, uint32_t value) {
  Write16(address, static_cast<uint16_t>(value >> 16));
  Write16((address + 2) & kAddressMask, static_cast<uint16_t>(value));
}

int Bus::AcknowledgeInterrupt(int) { return kAutovector; }

Ram::Ram(size_t size) : bytes_(size, 0) {}

uint8_t Ram::Read8(uint32_t address) {
  return address < bytes_.size() ? bytes_[address] : 0xFF;
}

uint16_t Ram::Read16(uint32_t address) {
  if (address + 1 < bytes_.size()) {
    return static_cast<uint16_t>((bytes_[address] << 8) | bytes_[address + 1]);
  }
  // A word straddling the end keeps its real byte and gets 0xFF for the other.
  return static_cast<uint16_t>((Read8(address) << 8) | Read8(address + 1));
}

uint32_t Ram::Read32(uint32_t address) {
  if (address + 3 < bytes_.size()) {
    const uint8_t* p = &bytes_[address];
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  return Bus::Read32(address);
}

void Ram::Write8(uint32_t address, uint8_t value) {
  if (address < bytes_.size()) bytes_[address] = value;
}

void Ram::Write16(uint32_t address, uint16_t value) {
  Write8(address, static_cast<uint8_t>(value >> 8));
  Write8(address + 1, static_cast<uint8_t>(value));
}

void Ram::Write32(uint32_t address, uint32_t value) {
  if (address + 3 < bytes_.size()) {
    uint8_t* p = &bytes_[address];
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
    return;
  }
  Bus::Write32(address, value);
}

void Ram::Load(uint32_t address, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) Write8(address + static_cast<uint32_t>(i), bytes[i]);
}

void Ram::LoadWords(uint32_t address, const std::vector<uint16_t>& words) {
  for (size_t i = 0; i < words.size(); ++i) Write16(address + 2 * static_cast<uint32_t>(i), words[i]);
}

}  // namespace vadra::sim
