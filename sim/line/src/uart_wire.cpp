/*
 * Turns characters into the bit pattern of one UART format and samples that pattern again with
 * another. FrameWire builds the sender's bits with WireBits, then alternates between finding a
 * start edge and sampling one character from it. Nothing is kept between calls, so each Send is
 * framed on its own, with idle line before and after it.
 */
#include "vadra/sim/uart_wire.h"

#include <algorithm>
#include <bit>

namespace vadra::sim {
namespace {

// Out-of-range settings are clamped (9 counts as 8, 0 as 5). Bit counts, wire patterns and text
// all go through these two helpers, so they agree on such a format.
unsigned DataBits(const UartFormat& f) { return std::clamp<unsigned>(f.dataBits, 5, 8); }
unsigned StopBits(const UartFormat& f) { return f.stopBits >= 2 ? 2 : 1; }

// The parity bit a transmitter sends after `data` (already masked).
uint8_t ParityBit(Parity parity, uint8_t data) {
  // For 0x07, with three ones, odd parity sends 0 and even parity sends 1. The receiver calls this
  // on the value it sampled to get the bit it expects.
  const bool oddOnes = (std::popcount(data) & 1) != 0;
  switch (parity) {
    case Parity::Odd: return oddOnes ? 0 : 1;
    case Parity::Even: return oddOnes ? 1 : 0;
    case Parity::Mark: return 1;
    case Parity::Space: return 0;
    case Parity::None: break;
  }
  return 1;
}

}  // namespace

// 8N1 gives 1 + 8 + 0 + 1 = 10, and 7E2 gives 1 + 7 + 1 + 2 = 11.
unsigned BitsPerCharacter(const UartFormat& format) {
  return 1 + DataBits(format) + (format.parity == Parity::None ? 0 : 1) + StopBits(format);
}

std::vector<uint8_t> WireBits(const UartFormat& format, const uint8_t* data, size_t n) {
  const unsigned dataBits = DataBits(format);
  // Bits above the data width are cut before parity is computed: with 7 data bits 0xC1 goes out as
  // 0x41.
  const uint8_t mask = static_cast<uint8_t>((1u << dataBits) - 1);
  std::vector<uint8_t> bits;
  bits.reserve(n * BitsPerCharacter(format));
  for (size_t i = 0; i < n; ++i) {
    const uint8_t value = data[i] & mask;
    bits.push_back(0);
    for (unsigned b = 0; b < dataBits; ++b) bits.push_back((value >> b) & 1);
    if (format.parity != Parity::None) bits.push_back(ParityBit(format.parity, value));
    for (unsigned s = 0; s < StopBits(format); ++s) bits.push_back(1);
  }
  return bits;
}

std::vector<FramedCharacter> FrameWire(const UartFormat& sender, const uint8_t* data, size_t n,
                                       const UartFormat& receiver) {
  std::vector<FramedCharacter> out;
  // A receiver rate of 0 would make senderBit 0, which the code below divides by.
  if (sender.baud == 0 || receiver.baud == 0 || n == 0) return out;
  const std::vector<uint8_t> bits = WireBits(sender, data, n);

  // One sender bit lasts 2*Rb ticks and one receiver bit 2*Sb ticks, so a
  // mid-bit sample of the receiver (an odd multiple of Sb after its edge) is
  // an exact integer.
  const int64_t senderBit = 2 * static_cast<int64_t>(receiver.baud);
  // From 9600 to 19200 a sender bit is 38400 ticks and half a receiver bit 9600. The samples at
  // 9600 and 28800 both fall in the start bit, so 0xFF loses its lowest bit and reads 0xFE.
  const int64_t halfReceiverBit = static_cast<int64_t>(sender.baud);
  const int64_t end = static_cast<int64_t>(bits.size()) * senderBit;
  auto level = [&](int64_t t) -> uint8_t {
    // Outside the Send the line idles at mark, so late samples read 1.
    if (t < 0 || t >= end) return 1;
    return bits[static_cast<size_t>(t / senderBit)];
  };
  // The first falling edge strictly after time `after`; edges only happen on
  // the sender's bit boundaries. -1 when none is left.
  auto nextEdge = [&](int64_t after) -> int64_t {
    // A negative `after` starts at bit 0, where the idle line before it makes the first start bit
    // an edge.
    size_t k = after < 0 ? 0 : static_cast<size_t>(after / senderBit) + 1;
    for (; k < bits.size(); ++k) {
      const uint8_t before = k == 0 ? 1 : bits[k - 1];
      if (before == 1 && bits[k] == 0) return static_cast<int64_t>(k) * senderBit;
    }
    return -1;
  };

  const unsigned dataBits = DataBits(receiver);
  const bool hasParity = receiver.parity != Parity::None;
  int64_t after = -1;
  for (int64_t edge = nextEdge(after); edge >= 0; edge = nextEdge(after)) {
    unsigned slot = 0;
    auto sample = [&](unsigned j) { return edge + (2 * static_cast<int64_t>(j) + 1) * halfReceiverBit; };
    // Sent at 38400 and read at 9600, 0xFF puts this sample on bit 2, already mark, and yields no
    // character.
    if (level(sample(slot)) != 0) {  // a glitch, not a start bit
      after = sample(slot);
      continue;
    }
    uint8_t value = 0;
    // `slot` counts on through data, parity and stop, so the order of these reads matters.
    for (unsigned b = 0; b < dataBits; ++b) value |= static_cast<uint8_t>(level(sample(++slot)) << b);
    FramedCharacter c;
    c.rx.kind = Received::Kind::Character;
    c.rx.value = value;
    if (hasParity) c.rx.parityError = level(sample(++slot)) != ParityBit(receiver.parity, value);
    const int64_t stopAt = sample(++slot);
    c.rx.framingError = level(stopAt) != 1;
    c.startBits = static_cast<double>(edge) / static_cast<double>(senderBit);
    c.readyBits = static_cast<double>(stopAt) / static_cast<double>(senderBit);
    out.push_back(c);
    // Hunting resumes at the middle of the stop bit, not its end. At equal 8N1 rates that is 9.5
    // bits after the edge, in time for the next start edge at 10.
    after = stopAt;
  }
  return out;
}

std::string FormatText(const UartFormat& format) {
  static constexpr char kLetters[] = {'N', 'O', 'E', 'M', 'S'};
  const auto p = static_cast<size_t>(format.parity);
  std::string s = std::to_string(format.baud);
  s += ' ';
  s += static_cast<char>('0' + DataBits(format));
  // The letters stand in the order of the Parity values; a value beyond them prints '?'.
  s += p < sizeof kLetters ? kLetters[p] : '?';
  s += static_cast<char>('0' + StopBits(format));
  return s;
}

}  // namespace vadra::sim
