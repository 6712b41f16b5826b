#pragma once
// What a board of each kind is: memory map, addresses, line rates, how it
// wakes, what its monitor answers and the register values its set-up must
// leave. The board's own copy, written from the board's side of the line:
// one row per kind, and small look-ups over it.
#include <cstdint>
#include <vector>

#include "vadra/sim/board.h"
#include "vadra/sim/uart.h"

namespace vadra::sim::facts {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;

// How the receiver firmware is woken into the boot firmware.
enum class WakeUp : uint8_t {
  BreakAndSync,   // break, wake-up request, then sync request (answered "**")
  Kind1Handshake, // as BreakAndSync; at 19200 the wake-up request is answered 00 6E
  Kind5Message,   // as BreakAndSync, once the kind 5 message came before the request
  Kind9Message,   // the kind 9 message alone
  AtPowerOn,      // none: the boot firmware runs from power-on
  Never,          // a kind the board does not know
};

// How the behavioural monitor answers a chip erase (0x8F).
enum class EraseReply : uint8_t {
  AckThenStatus,  // ACK at once, the status when the erase is over
  StatusOnly,     // one answer, when the erase is over
};

// A register set-up (68000 family). A word of kUnset is not written.
constexpr uint32_t kUnset = 0xFFFFFFFF;
struct AddressWindow {
  uint32_t range;  // range word (+0x40 + 8n)
  uint32_t base;   // base word (+0x44 + 8n)
};
struct ChipSelect {
  uint32_t firstWord;   // written second, upper half first
  uint32_t secondWord;  // written first, upper half first
};
struct RegisterProfile {
  bool deviceRegister1E0A;    // the extra device register, set to 0x0C00 before the rest
  AddressWindow flashWindow;  // window 1
  AddressWindow ramWindow;    // window 2; range kUnset: left alone
  bool byteRegisters;         // 0xFFF011 + 2n set
  uint32_t deviceWords[4];    // 0x1E30, 0x1E32, 0x1E34, 0x1E36 (written while 0x1E38 holds 0x0A05)
  ChipSelect slots[4];        // slots 0, 1, 6 and 7; firstWord kUnset: left alone
};

struct KindFacts {
  int kind;
  bool m68k;                         // 68000 family (kinds 1 to 8): a processor runs called code
  WakeUp wakeUp;
  UartFormat receiver;               // the line the receiver firmware listens at before any wake-up
  UartFormat boot;                   // the boot firmware's line
  Board::Region flash;
  Board::Region bootRam;             // answers from power-on: the stub area (kinds 9 and 10: their load area)
  Board::Region monitorRam;          // kinds 1 to 8: selected only once the set-up is in place; size 0: none
  uint32_t runAddress;               // where the monitor is called
  uint32_t restartAddress;           // a call here restarts the board from flash
  const char* monitorImage;          // the carried monitor image the board is built to run
  const RegisterProfile* setup;      // nullptr: no register set-up
  bool takes87;                      // the monitor answers 0x87 with ACK
  EraseReply eraseReply;
};

// The row of a kind; a kind the board does not know gets a row that never
// wakes and runs nothing.
const KindFacts& FactsOf(int kind);

inline bool IsM68k(int kind) { return FactsOf(kind).m68k; }

struct RegisterValue {
  uint32_t address;
  uint8_t width;   // bits
  uint32_t value;
};

// The writes a kind's register set-up makes, in order (empty for 9 and 10).
std::vector<RegisterValue> RegisterSetup(int kind);

inline Board::Region Flash(int kind) { return FactsOf(kind).flash; }
inline Board::Region BootRam(int kind) { return FactsOf(kind).bootRam; }
inline Board::Region MonitorRam(int kind) { return FactsOf(kind).monitorRam; }
inline uint32_t RunAddress(int kind) { return FactsOf(kind).runAddress; }
inline uint32_t RestartAddress(int kind) { return FactsOf(kind).restartAddress; }
inline const char* MonitorImageName(int kind) { return FactsOf(kind).monitorImage; }

// Register block and device registers of the 68000-family boards.
bool IsRegister(uint32_t address);

// The line as the board's receiver firmware listens before any wake-up.
UartFormat AsleepFormat(int kind, Kind1Start kind1Start);
// The boot firmware's line.
inline UartFormat BootFormat(int kind) { return FactsOf(kind).boot; }

// Clock-select code of 0x86 to a rate; 0 for a code the board does not know.
uint32_t BaudOfCode(uint8_t code);

}  // namespace vadra::sim::facts
