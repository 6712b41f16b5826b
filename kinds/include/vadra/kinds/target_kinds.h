#pragma once
// The kind table: one row per target kind, every per-kind fact the loader
// uses. Adding a kind means adding a row (src/target_kinds.cpp); the code
// that reads a column decides what it means, and nothing else asks which
// kind it is talking to.
#include <cstdint>
#include <span>

#include "vadra/monitors/monitor_images.h"
#include "vadra/kinds/register_profile.h"

namespace vadra {

// How the boot firmware is woken and found.
enum class WakeStyle : uint8_t {
  kPingAt38400,    // 38400 8N1, then pings
  kKind9Message,   // a DLE message at 9600 8O1 in three windows, then pings at 9600 8N1
  kKind5Message,   // a DLE message at 9600 8N1, then break, wake request and sync
  kKind1Handshake, // pings at 9600; else break and wake at 19200 awaiting 00 6E; then sync
  kBreakAndSync,   // break, wake request and sync at 9600 8N1
};

// How the flash is erased through the running monitor.
enum class EraseStyle : uint8_t {
  kStatusByte,   // 0x8F, its ACK waits, then one status byte within 20 reads of 30 s
  kTwoCommands,  // 0x87, then 0x8F, each confirmed by an ACK
};

// How the ROM file is read and programmed.
enum class RomPath : uint8_t {
  kRecords,  // record by record, consecutive records joined into blocks
  kFlat,     // into a 512 KB image at 0x400000, sent as 128-byte blocks
};

// A stretch of target addresses, both ends included.
struct AddressWindow {
  uint32_t first = 0;
  uint32_t last = 0;
  friend bool operator==(const AddressWindow&, const AddressWindow&) = default;
};

struct TargetKindRow {
  int16_t kind;
  WakeStyle wake;
  // A 68000-family boot firmware: probed at 9600 after the wake-up, a monitor
  // left running is looked for at 38400, and the registers are set up. The
  // other kinds go straight to the download once woken.
  bool registerSetUp;
  const RegisterProfile* registers;  // nullptr: the common part only, or none
  bool chipSelect1E0A;               // 0x0C00 to 0x1E0A before the common set-up
  int32_t monitorBaudSetting;        // the port window's monitorBaud for the kind
  const MonitorImageInfo* monitor;   // the carried image, its run address and rate
  // The kind's family of monitors is known to read memory back (0x80,
  // answered by a 0x92 frame), whoever wrote the one on the board.
  bool familyMonitorReads;
  EraseStyle erase;
  uint16_t eraseFirstAckTenths;      // the first wait for the 0x8F ACK
  uint8_t writeCommand;              // 0x84 or 0x89
  // Kinds 1 to 8: flashBase and flashSize are the chip's own window, and a
  // ROM file's data must lie inside it. Kinds 9 and 10: nothing promises
  // where these boards' flash lies; flashBase is only where it usually
  // begins (a place for test files), flashSize is 0, and no address is
  // refused by them (the operator may state the window: LoadChoice).
  uint32_t flashBase;                // where the board's flash part begins
  uint32_t flashSize;                // and how large it is; 0: not known
  RomPath romPath;
  uint32_t restartAddress;           // where Restart Receiver sends the board

  bool FlashWindowKnown() const { return flashSize != 0; }
};

inline constexpr int kFirstKind = 1;
inline constexpr int kLastKind = 10;
inline constexpr int kDefaultKind = 9;

// The row of `kind`, or nullptr for a kind outside 1..10.
const TargetKindRow* FindTargetKind(int kind);
std::span<const TargetKindRow> TargetKinds();

}  // namespace vadra
