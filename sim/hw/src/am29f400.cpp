/*
 * Two state machines model a sectored flash memory. cycle_ follows the command sequence spelled
 * out by bus writes, while mode_ decides what a read returns and whether an operation is in
 * progress. Starting an operation sets doneAt_ in simulated time; the cells change when a later
 * call to Update finds that time passed. Reads, writes and Busy therefore run Update before they
 * look at mode_. While an operation runs or has failed, reads give status bytes in place of data.
 */
#include "vadra/hw/am29f400.h"

#include <algorithm>

namespace vadra::sim {

namespace {
constexpr uint32_t kUnlockMask = 0x7FF;  // A10..A0 of the word address
constexpr uint32_t kAddr555 = 0x555;
constexpr uint32_t kAddr2AA = 0x2AA;
}  // namespace

Am29f400::Am29f400(const SimTime& time, uint32_t size) : Am29f400(time, size, Timing{}) {}

Am29f400::Am29f400(const SimTime& time, uint32_t size, Timing timing)
    : time_(time), timing_(timing), cells_(size, 0xFF) {
  live_ = true;
  // Bottom boot block: 16 K, 8 K, 8 K, 32 K, then 64 K sectors.
  uint32_t at = 0;
  // These four sectors add up to 0x10000, so the 64 K sectors start on a 64 K boundary. A size of
  // 0x80000 gives 4 + 7 = 11 sectors.
  for (uint32_t s : {0x4000u, 0x2000u, 0x2000u, 0x8000u}) {
    if (at + s > size) break;
    sectors_.push_back({at, s});
    at += s;
  }
  for (; at + 0x10000 <= size; at += 0x10000) sectors_.push_back({at, 0x10000});
  // erasing_ runs parallel to sectors_: the index from SectorOf is good for both.
  erasing_.assign(sectors_.size(), false);
}

// Gives -1 for an offset in no sector; callers must test for that before indexing.
int Am29f400::SectorOf(uint32_t offset) const {
  for (size_t i = 0; i < sectors_.size(); ++i)
    if (offset >= sectors_[i].first && offset - sectors_[i].first < sectors_[i].size) return static_cast<int>(i);
  return -1;
}

// A failed operation does not count as busy, though reads still give status until the reset
// command.
bool Am29f400::Busy() {
  Update();
  return mode_ == Mode::Programming || mode_ == Mode::EraseWindow || mode_ == Mode::Erasing;
}

void Am29f400::Update() {
  // Each change happens at doneAt_, however late the next access comes.
  while (time_.cycles >= doneAt_) {
    switch (mode_) {
      case Mode::Programming:
        // The cells take old AND new: programming only clears bits.
        cells_[programOffset_] &= static_cast<uint8_t>(programValue_ >> 8);
        cells_[programOffset_ + 1] &= static_cast<uint8_t>(programValue_);
        mode_ = programFails_ ? Mode::Failed : Mode::Read;
        return;
      case Mode::EraseWindow: {
        // The time-out has passed without another sector: the erase begins.
        const auto sectors = static_cast<uint64_t>(std::count(erasing_.begin(), erasing_.end(), true));
        mode_ = Mode::Erasing;
        // Counted from the end of the window, not from now, so a late access can pass through both
        // steps in one call. Three marked sectors take three times sectorEraseMs.
        doneAt_ += time_.FromMillis(uint64_t{timing_.sectorEraseMs} * sectors);
        break;
      }
      case Mode::Erasing:
        if (eraseFails_) {
          // The marks in erasing_ stay set, so Status still shows which sectors the failed erase
          // covered.
          mode_ = Mode::Failed;
          return;
        }
        for (size_t i = 0; i < sectors_.size(); ++i)
          if (erasing_[i]) std::fill_n(cells_.begin() + sectors_[i].first, sectors_[i].size, 0xFF);
        if (chipErase_) {
          ++chipErases_;
        } else {
          sectorErases_ += static_cast<uint32_t>(std::count(erasing_.begin(), erasing_.end(), true));
        }
        std::fill(erasing_.begin(), erasing_.end(), false);
        mode_ = Mode::Read;
        return;
      default:
        return;
    }
  }
}

uint8_t Am29f400::Status(uint32_t offset) {
  // Each status read flips bit 6, so a polling program sees two reads differ while work goes on.
  // Programming a low byte of 0x12 reads alternately as 0xC0 and 0x80.
  toggle6_ ^= 0x40;
  uint8_t s = toggle6_;
  const bool erase = mode_ == Mode::EraseWindow || mode_ == Mode::Erasing || (mode_ == Mode::Failed && lastWasErase_);
  if (!erase && !(static_cast<uint8_t>(programValue_) & 0x80)) s |= 0x80;  // DQ7: complement of the datum
  if (mode_ == Mode::Failed) s |= 0x20;
  // Set once the window has closed: further sectors are no longer accepted.
  if (erase && mode_ != Mode::EraseWindow) s |= 0x08;
  if (erase) {
    const int sector = SectorOf(offset);
    if (sector >= 0 && erasing_[static_cast<size_t>(sector)]) {
      // Flips only for reads inside a marked sector, which lets a program tell those sectors from
      // the others.
      toggle2_ ^= 0x04;
      s |= toggle2_;
    }
  }
  return s;
}

uint16_t Am29f400::Read16(uint32_t offset) {
  Update();
  offset &= ~1u;
  switch (mode_) {
    case Mode::Read:
      return static_cast<uint16_t>(cells_[offset] << 8 | cells_[offset + 1]);
    case Mode::Autoselect:
      switch ((offset >> 1) & 3) {
        case 0: return kManufacturerId;
        case 1: return kDeviceId;
        default: return 0x0000;  // sector protection: none
      }
    default: {
      const uint8_t s = Status(offset);
      // The same status goes on both halves, so a byte read at an even or odd address sees it.
      return static_cast<uint16_t>(s << 8 | s);
    }
  }
}

uint8_t Am29f400::Read8(uint32_t offset) {
  const uint16_t w = Read16(offset & ~1u);
  return static_cast<uint8_t>(offset & 1 ? w : w >> 8);
}

void Am29f400::Write8(uint32_t offset, uint8_t value) {
  // The command decoder looks at the low byte, so doubling the value lets a command arrive at
  // either byte address.
  Write16(offset & ~1u, static_cast<uint16_t>(value << 8 | value));
}

void Am29f400::StartProgram(uint32_t offset, uint16_t value) {
  const uint16_t old = static_cast<uint16_t>(cells_[offset] << 8 | cells_[offset + 1]);
  programOffset_ = offset;
  programValue_ = value;
  // A 1 asked where the cell holds 0 never takes: the algorithm runs out of
  // time and reports it on DQ5.
  programFails_ = (old & value) != value;
  lastWasErase_ = false;
  mode_ = Mode::Programming;
  doneAt_ = time_.cycles + time_.FromMicros(timing_.wordProgramUs);
}

// For a sector erase the caller has already marked the first sector. A chip erase marks them all
// and skips the window.
void Am29f400::StartErase(bool chip) {
  lastWasErase_ = true;
  chipErase_ = chip;
  if (chip) {
    std::fill(erasing_.begin(), erasing_.end(), true);
    mode_ = Mode::Erasing;
    doneAt_ = time_.cycles + time_.FromMillis(timing_.chipEraseMs);
  } else {
    mode_ = Mode::EraseWindow;
    doneAt_ = time_.cycles + time_.FromMicros(timing_.eraseWindowUs);
  }
}

void Am29f400::Write16(uint32_t offset, uint16_t value) {
  Update();
  offset &= ~1u;
  // Commands match on the word address with higher bits ignored: 0x555 is byte offset 0xAAA, and
  // 0x10AAA matches as well.
  const uint32_t a = (offset >> 1) & kUnlockMask;
  const uint8_t d = static_cast<uint8_t>(value);
  switch (mode_) {
    case Mode::Programming:
    case Mode::Erasing:
      return;  // busy: cycles are ignored
    case Mode::Failed:
      if (d == 0xF0) mode_ = Mode::Read;
      return;
    case Mode::EraseWindow: {
      const int sector = SectorOf(offset);
      if (d == 0x30 && sector >= 0) {
        erasing_[static_cast<size_t>(sector)] = true;
        // Each added sector restarts the window.
        doneAt_ = time_.cycles + time_.FromMicros(timing_.eraseWindowUs);
      } else {
        // Anything else within the time-out abandons the erase.
        std::fill(erasing_.begin(), erasing_.end(), false);
        mode_ = Mode::Read;
      }
      return;
    }
    default:
      break;
  }
  // Tested before the reset command, because this write is data: a word ending in 0xF0 must be
  // programmed, not taken as a reset.
  if (cycle_ == Cycle::ProgramSetup) {
    cycle_ = Cycle::Idle;
    StartProgram(offset, value);
    return;
  }
  if (d == 0xF0) {
    cycle_ = Cycle::Idle;
    mode_ = Mode::Read;
    return;
  }
  const Cycle was = cycle_;
  // One wrong address or value thus drops the whole sequence, and the program must begin again
  // with the first unlock write.
  cycle_ = Cycle::Idle;  // unless the cycle continues a sequence
  switch (was) {
    case Cycle::Idle:
      if (a == kAddr555 && d == 0xAA) cycle_ = Cycle::Unlock1;
      return;
    case Cycle::Unlock1:
      if (a == kAddr2AA && d == 0x55) cycle_ = Cycle::Unlock2;
      return;
    case Cycle::Unlock2:
      if (a != kAddr555) return;
      if (d == 0xA0) cycle_ = Cycle::ProgramSetup;
      if (d == 0x80) cycle_ = Cycle::Erase1;
      // cycle_ is idle again here, so new command sequences are accepted while the identifiers are
      // being read.
      if (d == 0x90) mode_ = Mode::Autoselect;
      return;
    case Cycle::Erase1:
      if (a == kAddr555 && d == 0xAA) cycle_ = Cycle::Erase2;
      return;
    case Cycle::Erase2:
      if (a == kAddr2AA && d == 0x55) cycle_ = Cycle::Erase3;
      return;
    case Cycle::Erase3:
      if (d == 0x10 && a == kAddr555) {
        StartErase(true);
      } else if (d == 0x30 && SectorOf(offset) >= 0) {
        std::fill(erasing_.begin(), erasing_.end(), false);
        erasing_[static_cast<size_t>(SectorOf(offset))] = true;
        StartErase(false);
      }
      return;
    case Cycle::ProgramSetup:
      return;
  }
}

void Am29f400::Reset() {
  // RESET# aborts an embedded operation; the cells keep what they held.
  mode_ = Mode::Read;
  cycle_ = Cycle::Idle;
  std::fill(erasing_.begin(), erasing_.end(), false);
  // A past time is harmless in read mode, where Update returns without changing anything.
  doneAt_ = 0;
}

}  // namespace vadra::sim
