#include "board_memory.h"

#include <algorithm>

#include "board_facts.h"

namespace vadra::sim {

namespace {
constexpr uint32_t kSectorSize = 0x10000;
}

BoardMemory::BoardMemory(int kind) {
  bootRam_.region = facts::BootRam(kind);
  bootRam_.bytes.assign(bootRam_.region.size, 0x00);
  monitorRam_.region = facts::MonitorRam(kind);
  monitorRam_.bytes.assign(monitorRam_.region.size, 0x00);
  flash_.region = facts::Flash(kind);
  flash_.bytes.assign(flash_.region.size, 0xFF);
}

BoardMemory::Block* BoardMemory::RamFor(uint32_t address, size_t n) {
  if (bootRam_.Holds(address, n)) return &bootRam_;
  if (monitorRamSelected_ && monitorRam_.Holds(address, n)) return &monitorRam_;
  return nullptr;
}

const BoardMemory::Block* BoardMemory::ReadableFor(uint32_t address, size_t n) const {
  if (bootRam_.Holds(address, n)) return &bootRam_;
  if (monitorRamSelected_ && monitorRam_.Holds(address, n)) return &monitorRam_;
  if (flash_.Holds(address, n)) return &flash_;
  return nullptr;
}

bool BoardMemory::AllRegisters(uint32_t address, size_t n) const {
  if (n == 0 || address > 0xFFFFFF || n > 0x1000000 - address) return false;
  for (size_t i = 0; i < n; ++i)
    if (!facts::IsRegister(address + static_cast<uint32_t>(i))) return false;
  return true;
}

bool BoardMemory::Write(uint32_t address, const uint8_t* data, size_t n) {
  if (Block* b = RamFor(address, n)) {
    std::copy(data, data + n, b->bytes.begin() + (address - b->region.first));
    return true;
  }
  if (AllRegisters(address, n)) {
    for (size_t i = 0; i < n; ++i) registers_[address + static_cast<uint32_t>(i)] = data[i];
    return true;
  }
  return false;
}

bool BoardMemory::Read(uint32_t address, size_t n, std::vector<uint8_t>& out) const {
  out.clear();
  if (const Block* b = ReadableFor(address, n)) {
    const auto from = b->bytes.begin() + (address - b->region.first);
    out.assign(from, from + static_cast<long>(n));
    return true;
  }
  if (AllRegisters(address, n)) {
    for (size_t i = 0; i < n; ++i) {
      const auto it = registers_.find(address + static_cast<uint32_t>(i));
      out.push_back(it == registers_.end() ? 0 : it->second);
    }
    return true;
  }
  return false;
}

bool BoardMemory::Poke(uint32_t address, const uint8_t* data, size_t n) {
  Block* b = nullptr;
  if (bootRam_.Holds(address, n)) b = &bootRam_;
  else if (monitorRam_.Holds(address, n)) b = &monitorRam_;
  else if (flash_.Holds(address, n)) b = &flash_;
  if (b == nullptr) return false;
  std::copy(data, data + n, b->bytes.begin() + (address - b->region.first));
  return true;
}

BoardMemory::Program BoardMemory::ProgramFlash(uint32_t address, const uint8_t* data, size_t n,
                                               bool wordWide) {
  if (n == 0) return Program::Ok;
  if (!flash_.Holds(address, n)) return Program::Outside;
  std::vector<uint8_t>& f = flash_.bytes;
  const uint32_t base = flash_.region.first;
  bool allTook = true;
  auto programByte = [&](uint32_t at, uint8_t value) {
    uint8_t& cell = f[at - base];
    if ((cell & value) != value) allTook = false;  // a 0 bit cannot become 1
    cell &= value;
  };
  if (!wordWide) {
    for (size_t i = 0; i < n; ++i) programByte(address + static_cast<uint32_t>(i), data[i]);
    return allTook ? Program::Ok : Program::NotErased;
  }
  // Word by word; a byte of a word that the data does not cover keeps the
  // stored value, which always takes.
  const uint32_t first = address & ~1u;
  const uint32_t end = address + static_cast<uint32_t>(n);
  for (uint32_t w = first; w < end; w += 2) {
    for (uint32_t at = w; at < w + 2; ++at) {
      if (at < address || at >= end) continue;
      programByte(at, data[at - address]);
    }
    if (!allTook) break;  // the word did not take: the monitor stops there
  }
  return allTook ? Program::Ok : Program::NotErased;
}

void BoardMemory::EraseFlash() { std::fill(flash_.bytes.begin(), flash_.bytes.end(), 0xFF); }

bool BoardMemory::EraseSector(uint32_t address) {
  if (!flash_.Holds(address, 1)) return false;
  const uint32_t offset = (address - flash_.region.first) & ~(kSectorSize - 1);
  const auto from = flash_.bytes.begin() + offset;
  std::fill(from, from + std::min<size_t>(kSectorSize, flash_.bytes.size() - offset), 0xFF);
  return true;
}

bool BoardMemory::RegisterBytesEqual(uint32_t address, uint8_t width, uint32_t value) const {
  const size_t n = width / 8;
  std::vector<uint8_t> bytes;
  if (!Read(address, n, bytes)) return false;
  for (size_t i = 0; i < n; ++i)
    if (bytes[i] != static_cast<uint8_t>(value >> (8 * (n - 1 - i)))) return false;
  return true;
}

}  // namespace vadra::sim
