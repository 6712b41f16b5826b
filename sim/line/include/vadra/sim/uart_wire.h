#pragma once
// How a character looks on the wire, and how a receiver frames it again with
// its own settings. The virtual line runs every character through this, so a
// mismatch of rate or format between the two ends behaves as on a real line.
//
// On the wire: idle is mark (1). A character is a start bit (0), the data bits
// least significant first, the parity bit when the format has one, then the
// stop bits (1). Characters handed over in one Send follow each other with no
// idle between them; separate Sends are apart by idle long enough for any
// receiver to finish its character and hunt again.
//
// The receiver hunts for a falling edge (mark to space) and then samples the
// line in the middle of each of its own bit times, counted from that edge:
// the start bit (a 1 there is a false start, and the hunt goes on after that
// sample), its data bits, its parity bit when it has one, and the first stop
// bit only (a second stop bit is not checked, as on common UARTs). A 0 at the
// stop sample is a framing error; a parity bit that does not match the
// receiver's parity is a parity error. The character is reported with its
// error flags either way, as a UART's status bits report them. The next hunt
// starts after the stop sample, so a receiver that expects more bits than the
// sender put on the wire reads into the next character of the same Send, or
// into idle after the last one.
//
// At a different rate the same rule resamples the sender's bit stream at the
// receiver's bit time; a sample that falls exactly on a boundary between two
// of the sender's bits reads the later one. Time is counted in exact integer
// ticks (1 / (2 * sender baud * receiver baud) seconds), so the outcome is
// the same on every run: for example 0x00 sent at 9600 8N1 reads as 0x00 with
// a framing error at 19200 8N1, and 0xFF reads as 0xFE. A receiver whose rate
// is so low that the whole Send falls inside one of its characters sees one
// character or none.
//
// A break never comes out of this framing: it is its own event on the line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vadra/sim/uart.h"

namespace vadra::sim {

// Start bit, data bits, parity bit, stop bits: the line time of one character
// in bit times of its own rate.
unsigned BitsPerCharacter(const UartFormat& format);

// The bits of `n` characters back to back, first bit first (0 space, 1 mark).
std::vector<uint8_t> WireBits(const UartFormat& format, const uint8_t* data, size_t n);

struct FramedCharacter {
  Received rx;
  // When the receiver saw the character's start edge and when it took its stop
  // sample, in the sender's bit times from the first bit of the Send.
  double startBits = 0;
  double readyBits = 0;
};

// What a receiver set to `receiver` makes of one Send of `n` characters in
// format `sender`. A rate of 0 on either side carries nothing.
std::vector<FramedCharacter> FrameWire(const UartFormat& sender, const uint8_t* data, size_t n,
                                       const UartFormat& receiver);

// "9600 8N1", "38400 8O1", "19200 7E2" (parity letters N O E M S).
std::string FormatText(const UartFormat& format);

}  // namespace vadra::sim
