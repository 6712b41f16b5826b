#pragma once
// The memories of one board: boot RAM, the monitor's RAM (kinds 1 to 8: only
// once its chip select is set up), flash and the register space, and the
// 68000 bus that maps them with the board's devices for the interpreter.
// The firmware model's own reads and writes (Read, Write, the flash
// operations) work on the same bytes the processor sees.
#include <cstdint>
#include <vector>

#include "firmware_rom.h"
#include "vadra/hw/am29f400.h"
#include "vadra/hw/board_bus.h"
#include "vadra/hw/mc68681.h"
#include "vadra/hw/register_recorder.h"
#include "vadra/sim/board.h"

namespace vadra::sim {

class BoardMemory {
 public:
  // The DUART's chip select: slot 0 of the set-up (base word 0x00E00101).
  static constexpr uint32_t kDuartBase = 0xE00000;
  static constexpr int kDuartLevel = 4;  // its interrupt request line

  explicit BoardMemory(int kind);
  BoardMemory(const BoardMemory&) = delete;
  BoardMemory& operator=(const BoardMemory&) = delete;

  // Plain bus writes and reads (RAM and registers; flash reads). False when
  // a byte of the range is not there.
  bool Write(uint32_t address, const uint8_t* data, size_t n);
  bool Read(uint32_t address, size_t n, std::vector<uint8_t>& out) const;
  // Test set-up: RAM or flash bytes set directly.
  bool Poke(uint32_t address, const uint8_t* data, size_t n);

  // Flash programming: bits only go from 1 to 0. `wordWide` programs 16-bit
  // words, merging an odd first or last byte with the stored byte beside it.
  enum class Program : uint8_t { Ok, NotErased, Outside };
  Program ProgramFlash(uint32_t address, const uint8_t* data, size_t n, bool wordWide);
  void EraseFlash();
  bool EraseSector(uint32_t address);  // the flash chip's sector holding it

  void SelectMonitorRam(bool on) { monitorRamSelected_ = on; }
  bool RegisterBytesEqual(uint32_t address, uint8_t width, uint32_t value) const;

  // What the processor sees. Its writes to the register block and the device
  // registers are told to the observer.
  BoardBus& Bus() { return bus_; }
  SimTime& Time() { return time_; }
  const SimTime& Time() const { return time_; }
  Mc68681& Duart() { return duart_; }
  const Mc68681& Duart() const { return duart_; }
  Am29f400& Flash() { return flash_; }
  const Am29f400& Flash() const { return flash_; }
  void SetRegisterObserver(RegisterRecorder::Observer observer);

 private:
  struct Block {
    Board::Region region;
    std::vector<uint8_t> bytes;
    bool Holds(uint32_t address, size_t n) const {
      return n <= region.size && address >= region.first && address - region.first <= region.size - n;
    }
  };
  Block* RamFor(uint32_t address, size_t n);
  const Block* RamFor(uint32_t address, size_t n) const;
  bool FlashHolds(uint32_t address, size_t n) const;
  bool AllRegisters(uint32_t address, size_t n) const;
  const RegisterRecorder& RecorderOf(uint32_t address) const;

  SimTime time_;
  Block bootRam_;
  Block monitorRam_;
  const Board::Region flashRegion_;
  Am29f400 flash_;
  bool monitorRamSelected_ = false;
  RegisterRecorder registerBlock_{0xFFF000, 0x1000};
  RegisterRecorder deviceRegisters_{0x1E00, 0x200};  // never written: read 0
  Mc68681 duart_{time_, kDuartLevel};
  FirmwareRom rom_;
  BoardBus bus_;
};

}  // namespace vadra::sim
