/*
 * Holds the bytes of one board's memories and finds the one that answers for an address. The
 * processor reaches them through the bus, the firmware model through Read, Write and the flash
 * operations, and both work on the same storage. A range must lie wholly inside one memory: RAM is
 * tried first, then flash (for reads), then the registers. The monitor's RAM takes part in Read
 * and Write only while it is selected, whereas Poke reaches it either way. Programming flash can
 * only clear bits; an erase sets them again.
 */
#include "board_memory.h"

#include <algorithm>

#include "board_facts.h"

namespace vadra::sim {

namespace {
}

BoardMemory::BoardMemory(int kind)
    : flashRegion_(facts::Flash(kind)), flash_(time_, facts::Flash(kind).size) {
  bootRam_.region = facts::BootRam(kind);
  bootRam_.bytes.assign(bootRam_.region.size, 0x00);
  monitorRam_.region = facts::MonitorRam(kind);
  monitorRam_.bytes.assign(monitorRam_.region.size, 0x00);

  // The bus gets raw pointers into these vectors and to the select flag, so the vectors must have
  // their final size by now and must not be resized later.
  bus_.MapRam(bootRam_.region.first, bootRam_.bytes.data(), bootRam_.region.size);
  if (monitorRam_.region.size != 0)
    bus_.MapRam(monitorRam_.region.first, monitorRam_.bytes.data(), monitorRam_.region.size, &monitorRamSelected_);
  bus_.MapDevice(flashRegion_.first, flashRegion_.size, flash_);
  if (facts::IsM68k(kind)) {
    bus_.MapDevice(deviceRegisters_.First(), deviceRegisters_.Size(), deviceRegisters_);
    bus_.MapDevice(registerBlock_.First(), registerBlock_.Size(), registerBlock_);
    bus_.MapDevice(kDuartBase, Mc68681::kSize, duart_);
    bus_.MapDevice(FirmwareRom::kBase, FirmwareRom::kSize, rom_);
  }
}

void BoardMemory::SetRegisterObserver(RegisterRecorder::Observer observer) {
  // The first recorder takes a copy and the second takes the original; moving it first would leave
  // the other with an emptied observer.
  registerBlock_.SetObserver(observer);
  deviceRegisters_.SetObserver(std::move(observer));
}

BoardMemory::Block* BoardMemory::RamFor(uint32_t address, size_t n) {
  if (bootRam_.Holds(address, n)) return &bootRam_;
  // A deselected monitor RAM counts as absent, so a write there fails until
  // SelectMonitorRam(true).
  if (monitorRamSelected_ && monitorRam_.Holds(address, n)) return &monitorRam_;
  return nullptr;
}

const BoardMemory::Block* BoardMemory::RamFor(uint32_t address, size_t n) const {
  return const_cast<BoardMemory*>(this)->RamFor(address, n);
}

bool BoardMemory::FlashHolds(uint32_t address, size_t n) const {
  // Written as subtractions so that address + n cannot wrap. In a 0x80000-byte region, offset
  // 0x7FFFF with n = 1 passes, and with n = 2 it fails because 0x7FFFF > 0x7FFFE. The first test
  // keeps size - n from going below zero.
  return n <= flashRegion_.size && address >= flashRegion_.first && address - flashRegion_.first <= flashRegion_.size - n;
}

bool BoardMemory::AllRegisters(uint32_t address, size_t n) const {
  // Keeps the range inside the 24-bit address space before the loop: 0xFFFFFF with n = 2 is
  // refused, since only one byte is left.
  if (n == 0 || address > 0xFFFFFF || n > 0x1000000 - address) return false;
  for (size_t i = 0; i < n; ++i)
    if (!facts::IsRegister(address + static_cast<uint32_t>(i))) return false;
  return true;
}

const RegisterRecorder& BoardMemory::RecorderOf(uint32_t address) const {
  // Any address outside the register block falls to the device registers, so the caller must have
  // passed the range through AllRegisters first.
  return registerBlock_.Holds(address) ? registerBlock_ : deviceRegisters_;
}

bool BoardMemory::Write(uint32_t address, const uint8_t* data, size_t n) {
  if (Block* b = RamFor(address, n)) {
    std::copy(data, data + n, b->bytes.begin() + (address - b->region.first));
    return true;
  }
  // The whole range is checked before the first store, so a refused write changes nothing.
  if (AllRegisters(address, n)) {
    for (size_t i = 0; i < n; ++i) {
      const uint32_t at = address + static_cast<uint32_t>(i);
      RegisterRecorder& r = registerBlock_.Holds(at) ? registerBlock_ : deviceRegisters_;
      r.Store(at, data[i]);
    }
    return true;
  }
  return false;
}

bool BoardMemory::Read(uint32_t address, size_t n, std::vector<uint8_t>& out) const {
  out.clear();
  if (const Block* b = RamFor(address, n)) {
    const auto from = b->bytes.begin() + (address - b->region.first);
    out.assign(from, from + static_cast<long>(n));
    return true;
  }
  if (FlashHolds(address, n)) {
    const auto from = flash_.Cells().begin() + (address - flashRegion_.first);
    out.assign(from, from + static_cast<long>(n));
    return true;
  }
  if (AllRegisters(address, n)) {
    for (size_t i = 0; i < n; ++i) {
      const uint32_t at = address + static_cast<uint32_t>(i);
      // Gives back the byte the recorder holds, without going through the bus.
      out.push_back(RecorderOf(at).Stored(at));
    }
    return true;
  }
  return false;
}

// Ignores the monitor RAM's select and overwrites flash cells outright, so unlike ProgramFlash it
// can turn a 0 bit into 1. Registers are out of its reach.
bool BoardMemory::Poke(uint32_t address, const uint8_t* data, size_t n) {
  uint8_t* to = nullptr;
  if (bootRam_.Holds(address, n)) {
    to = bootRam_.bytes.data() + (address - bootRam_.region.first);
  } else if (monitorRam_.Holds(address, n)) {
    to = monitorRam_.bytes.data() + (address - monitorRam_.region.first);
  } else if (FlashHolds(address, n)) {
    to = flash_.Cells().data() + (address - flashRegion_.first);
  }
  if (to == nullptr) return false;
  std::copy(data, data + n, to);
  return true;
}

BoardMemory::Program BoardMemory::ProgramFlash(uint32_t address, const uint8_t* data, size_t n,
                                               bool wordWide) {
  if (n == 0) return Program::Ok;
  if (!FlashHolds(address, n)) return Program::Outside;
  std::vector<uint8_t>& f = flash_.Cells();
  const uint32_t base = flashRegion_.first;
  bool allTook = true;
  auto programByte = [&](uint32_t at, uint8_t value) {
    uint8_t& cell = f[at - base];
    // A cell of 0xF0 given 0x0F yields 0x00, not 0x0F, so the result is NotErased; the cell still
    // loses its bits.
    if ((cell & value) != value) allTook = false;  // a 0 bit cannot become 1
    cell &= value;
  };
  if (!wordWide) {
    // Byte mode goes on past a byte that did not take and reports the failure at the end; word
    // mode stops after the failing word.
    for (size_t i = 0; i < n; ++i) programByte(address + static_cast<uint32_t>(i), data[i]);
    return allTook ? Program::Ok : Program::NotErased;
  }
  // Word by word; a byte of a word that the data does not cover keeps the
  // stored value, which always takes.
  const uint32_t first = address & ~1u;
  const uint32_t end = address + static_cast<uint32_t>(n);
  // For address 0x400001 and n = 2 the words are 0x400000 and 0x400002, and only the bytes at
  // 0x400001 and 0x400002 are programmed.
  for (uint32_t w = first; w < end; w += 2) {
    for (uint32_t at = w; at < w + 2; ++at) {
      if (at < address || at >= end) continue;
      programByte(at, data[at - address]);
    }
    if (!allTook) break;  // the word did not take: the monitor stops there
  }
  return allTook ? Program::Ok : Program::NotErased;
}

void BoardMemory::EraseFlash() { std::fill(flash_.Cells().begin(), flash_.Cells().end(), 0xFF); }

bool BoardMemory::EraseSector(uint32_t address) {
  if (!FlashHolds(address, 1)) return false;
  // The chip's own sector map: the boot block's 16, 8, 8 and 32 KB at the
  // bottom, 64 KB sectors above.
  const int i = flash_.SectorOf(address - flashRegion_.first);
  if (i < 0) return false;
  const Am29f400::Sector& sector = flash_.Sectors()[static_cast<size_t>(i)];
  std::vector<uint8_t>& f = flash_.Cells();
  std::fill(f.begin() + sector.first, f.begin() + sector.first + sector.size, 0xFF);
  return true;
}

// Compares most significant byte first, as the 68000 stores it: width 16 and value 0x1234 need
// 0x12 at the address and 0x34 after it.
bool BoardMemory::RegisterBytesEqual(uint32_t address, uint8_t width, uint32_t value) const {
  const size_t n = width / 8;
  std::vector<uint8_t> bytes;
  if (!Read(address, n, bytes)) return false;
  for (size_t i = 0; i < n; ++i)
    if (bytes[i] != static_cast<uint8_t>(value >> (8 * (n - 1 - i)))) return false;
  return true;
}

}  // namespace vadra::sim
