#pragma once
// A word-wide (x16) Am29F400 flash with the bottom boot-block sector map:
// the JEDEC command cycles, the embedded program and erase algorithms with
// their status bits, and their durations in simulated time.
//
// Kinds whose flash is larger than the part's 512 KB are modelled as the same
// part with more 64 KB sectors above the boot block; it answers autoselect
// alike.
//
// Command cycles are decoded from DQ7..DQ0 and the word address within the
// part; unlock addresses compare address bits A10..A0 (word addresses 0x555
// and 0x2AA, byte offsets 0xAAA and 0x554 on the 68000 bus). A byte write
// reaches the part as a word with the byte on both halves (the 68000 drives
// a byte on both halves of its data bus). A wrong cycle in a sequence sends
// the part back to reading array data; F0 does so from any state but busy.
//
// While an embedded operation runs, every read gives the status on DQ7..DQ0,
// repeated on DQ15..DQ8: DQ7 data polling (the complement of the programmed
// bit 7; 0 while erasing), DQ6 toggling on each read, DQ5 when the operation
// has failed (a program asked a 0 to become 1, or an erase fault was set),
// DQ3 once the erase has begun after the sector erase time-out, DQ2 toggling
// on reads of a sector being erased. After a failure the part keeps giving
// status until it is sent F0. Erase suspend is not modelled.
#include <cstdint>
#include <vector>

#include "vadra/hw/device.h"

namespace vadra::sim {

class Am29f400 : public Device {
 public:
  struct Timing {
    uint32_t wordProgramUs = 10;
    uint32_t sectorEraseMs = 1000;  // each sector
    uint32_t chipEraseMs = 8000;
    uint32_t eraseWindowUs = 50;    // further 0x30 cycles are taken within this
  };
  struct Sector {
    uint32_t first;  // byte offset in the part
    uint32_t size;
  };

  static constexpr uint16_t kManufacturerId = 0x0001;
  static constexpr uint16_t kDeviceId = 0x22AB;  // x16, bottom boot block

  Am29f400(const SimTime& time, uint32_t size);
  Am29f400(const SimTime& time, uint32_t size, Timing timing);

  uint8_t Read8(uint32_t offset) override;
  uint16_t Read16(uint32_t offset) override;
  void Write8(uint32_t offset, uint8_t value) override;
  void Write16(uint32_t offset, uint16_t value) override;
  void Advance() override { Update(); }
  void Reset() override;

  // The cells themselves, for test set-up, inspection and direct programming.
  std::vector<uint8_t>& Cells() { return cells_; }
  const std::vector<uint8_t>& Cells() const { return cells_; }
  uint32_t Size() const { return static_cast<uint32_t>(cells_.size()); }
  const std::vector<Sector>& Sectors() const { return sectors_; }
  int SectorOf(uint32_t offset) const;

  void SetTiming(const Timing& timing) { timing_ = timing; }
  // Fault: every erase ends with DQ5 and leaves the cells as they were.
  void SetEraseFails(bool fails) { eraseFails_ = fails; }

  bool Busy();  // an embedded program or erase, or its time-out window, runs

  // Erases the part has completed since it was made: whole-chip ones, and
  // sectors erased by sector commands (each sector counted).
  uint32_t ChipErases() const { return chipErases_; }
  uint32_t SectorErases() const { return sectorErases_; }

 private:
  enum class Mode : uint8_t { Read, Autoselect, Programming, EraseWindow, Erasing, Failed };
  enum class Cycle : uint8_t { Idle, Unlock1, Unlock2, ProgramSetup, Erase1, Erase2, Erase3 };

  void Update();
  uint8_t Status(uint32_t offset);
  void StartProgram(uint32_t offset, uint16_t value);
  void StartErase(bool chip);

  const SimTime& time_;
  Timing timing_;
  bool chipErase_ = false;  // the erase under way is the chip erase
  uint32_t chipErases_ = 0;
  uint32_t sectorErases_ = 0;
  std::vector<uint8_t> cells_;
  std::vector<Sector> sectors_;
  std::vector<bool> erasing_;  // per sector

  Mode mode_ = Mode::Read;
  Cycle cycle_ = Cycle::Idle;
  bool eraseFails_ = false;
  bool programFails_ = false;
  bool lastWasErase_ = false;
  uint32_t programOffset_ = 0;
  uint16_t programValue_ = 0;
  uint64_t doneAt_ = 0;
  uint8_t toggle6_ = 0;
  uint8_t toggle2_ = 0;
};

}  // namespace vadra::sim
