#pragma once
// The memories of one board: boot RAM, the monitor's RAM (kinds 1 to 8: only
// once its chip select is set up), flash and the register space.
#include <cstdint>
#include <map>
#include <vector>

#include "vadra/sim/board.h"

namespace vadra::sim {

class BoardMemory {
 public:
  explicit BoardMemory(int kind);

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
  bool EraseSector(uint32_t address);  // 64 KB sectors

  void SelectMonitorRam(bool on) { monitorRamSelected_ = on; }
  bool RegisterBytesEqual(uint32_t address, uint8_t width, uint32_t value) const;

 private:
  struct Block {
    Board::Region region;
    std::vector<uint8_t> bytes;
    bool Holds(uint32_t address, size_t n) const {
      return n <= region.size && address >= region.first && address - region.first <= region.size - n;
    }
  };
  Block* RamFor(uint32_t address, size_t n);
  const Block* ReadableFor(uint32_t address, size_t n) const;
  bool AllRegisters(uint32_t address, size_t n) const;

  Block bootRam_;
  Block monitorRam_;
  Block flash_;
  bool monitorRamSelected_ = false;
  std::map<uint32_t, uint8_t> registers_;  // never written: reads 0
};

}  // namespace vadra::sim
