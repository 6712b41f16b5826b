#pragma once
// The record of a virtual line: what each end sent and received, its settings
// changes, breaks and purges, with the time since the line was made. Tests read
// the events; the command line's --trace writes them with FormatLineEvent.
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "vadra/sim/uart.h"

namespace vadra::sim {

enum class LineSide : uint8_t { Loader = 0, Board = 1 };

// One character as a receiver took it: its value after any line fault, its
// UART error flags, and what the fault injection did to it.
struct HeardCharacter {
  uint8_t value = 0;
  bool framingError = false;
  bool parityError = false;
  bool dropped = false;     // lost by an injected fault: never delivered
  bool corrupted = false;   // a bit flipped by an injected fault
  uint8_t original = 0;     // the value as framed, before a corruption
};

struct LineEvent {
  enum class Kind : uint8_t {
    Sent,         // `side` handed `bytes` to the line in `format`
    Received,     // `side` framed `heard` with its `format` (one entry per Send)
    Format,       // `side` changed to `format`
    BreakOn,      // `side` holds its transmit line spacing
    BreakOff,
    PurgeInput,   // `side` dropped `count` received, unread events
    PurgeOutput,  // `side` dropped `count` characters not yet on the wire
  };
  Kind kind = Kind::Sent;
  LineSide side = LineSide::Loader;
  std::chrono::microseconds at{0};  // since the line was made
  UartFormat format;
  std::vector<uint8_t> bytes;         // Sent
  bool lostInBreak = false;           // Sent while this end held a break: nothing went out
  std::vector<HeardCharacter> heard;  // Received
  size_t count = 0;                   // PurgeInput, PurgeOutput
};

// One text line, no newline:
//   "   0.104166 loader sent     9600 8N1  10 27 10 03"
//   "   0.105207 board  received 9600 8O1  06 15(P) 2A(F) 41(drop) 43(was 41)"
//   "   0.500000 loader break on"
// (F) framing error, (P) parity error, (drop) lost and (was xx) corrupted by
// an injected fault.
std::string FormatLineEvent(const LineEvent& event);

// Every event, one line each, in time order.
void WriteTranscript(std::ostream& out, const std::vector<LineEvent>& events);

}  // namespace vadra::sim
