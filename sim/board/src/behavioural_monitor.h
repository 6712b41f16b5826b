#pragma once
// The board's own model of the monitor (kinds 9 and 10, and kinds 1 to 8
// unless their monitor runs as code): read, write, call, sector and chip
// erase, programming, rate change and checksum, answering less when strict.
#include <cstdint>
#include <vector>

#include "board_context.h"
#include "boot_firmware.h"

namespace vadra::sim {

class BehaviouralMonitor {
 public:
  // Writes and calls are the boot firmware's, the monitor's own as well.
  BehaviouralMonitor(BoardContext& board, BootFirmware& firmware) : board_(board), firmware_(firmware) {}

  // A strict monitor runs: it answers less (MonitorStrictness).
  bool Strict() const;
  // A serving monitor is erasing the chip and reads its line meanwhile.
  bool Erasing() const { return erasing_; }

  void Command(uint8_t cmd, const std::vector<uint8_t>& p);
  // A frame that arrives while a serving monitor erases.
  void ErasingCommand(uint8_t cmd);

 private:
  bool Promised(uint8_t cmd) const;
  uint8_t ProgrammingCommand() const { return board_.kind.m68k ? 0x84 : 0x89; }
  void ReadMemory(const std::vector<uint8_t>& p);
  void Checksum(const std::vector<uint8_t>& p);
  void ProgramFlash(const std::vector<uint8_t>& p, bool wordWide);
  void SpoilWeakCell(uint32_t address, size_t n);
  void SetBaud(const std::vector<uint8_t>& p);
  void Erase();
  bool EraseTime();

  BoardContext& board_;
  BootFirmware& firmware_;
  bool weakCellSpent_ = false;
  bool erasing_ = false;  // a serving monitor reads its line while the chip erases
};

}  // namespace vadra::sim
