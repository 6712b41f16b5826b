#pragma once
// What a board of each kind is: memory map, addresses, line rates and the
// register values its set-up must leave. The board's own copy, written from
// the board's side of the line.
#include <cstdint>
#include <vector>

#include "vadra/sim/board.h"
#include "vadra/sim/uart.h"

namespace vadra::sim::facts {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;

inline bool IsM68k(int kind) { return kind >= 1 && kind <= 8; }

struct RegisterValue {
  uint32_t address;
  uint8_t width;   // bits
  uint32_t value;
};

// The writes a kind's register set-up makes, in order (empty for 9 and 10).
std::vector<RegisterValue> RegisterSetup(int kind);

Board::Region Flash(int kind);
// Memory that answers from power-on (boot RAM: the stub area, kinds 9 and 10 their load area).
Board::Region BootRam(int kind);
// Kinds 1 to 8: the RAM the monitor loads into; selected only once the
// register set-up is in place. Kinds 9 and 10: none (size 0).
Board::Region MonitorRam(int kind);
uint32_t RunAddress(int kind);
uint32_t RestartAddress(int kind);
// The carried monitor image a board of the kind is built to run.
const char* MonitorImageName(int kind);

// Register block and device registers of the 68000-family boards.
bool IsRegister(uint32_t address);

// The line as the board's receiver firmware listens before any wake-up.
UartFormat AsleepFormat(int kind, Kind1Start kind1Start);
// The boot firmware's line.
UartFormat BootFormat(int kind);

// Clock-select code of 0x86 to a rate; 0 for a code the board does not know.
uint32_t BaudOfCode(uint8_t code);

}  // namespace vadra::sim::facts
