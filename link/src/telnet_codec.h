#pragma once
// The byte work of a Telnet connection, without sockets: IAC doubling for
// data and subnegotiations, and a decoder that splits a received stream into
// data and the commands in it, whatever the chunking.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vadra::telnet {

inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kOptionBinary = 0;
inline constexpr uint8_t kOptionEcho = 1;
inline constexpr uint8_t kOptionSuppressGoAhead = 3;
inline constexpr uint8_t kOptionComPort = 44;

using Bytes = std::vector<uint8_t>;

// Appends `data` with every IAC doubled.
void AppendEscaped(Bytes& out, const uint8_t* data, size_t n);
inline void AppendEscaped(Bytes& out, const Bytes& data) { AppendEscaped(out, data.data(), data.size()); }

// IAC verb option (verb: kWill, kWont, kDo or kDont).
Bytes Negotiation(uint8_t verb, uint8_t option);
// IAC SB option payload IAC SE, the payload's IACs doubled.
Bytes Subnegotiation(uint8_t option, const Bytes& payload);

struct Event {
  enum class Kind { kNegotiation, kSubnegotiation, kCommand };
  Kind kind = Kind::kCommand;
  uint8_t code = 0;    // the verb, or the command byte (NOP, GA, BRK, ...)
  uint8_t option = 0;  // negotiations and subnegotiations
  Bytes payload;       // subnegotiations: the bytes after the option, undoubled
  friend bool operator==(const Event&, const Event&) = default;
};

class Decoder {
 public:
  // A subnegotiation longer than this is a broken peer: it is cut (and
  // dropped) rather than allowed to grow without end.
  static constexpr size_t kMaxPayload = 512;

  // Appends the data bytes of `in` to `data` and the commands to `events`.
  // A command split across calls is completed by the next call.
  void Feed(const uint8_t* in, size_t n, Bytes& data, std::vector<Event>& events);

 private:
  enum class State { kData, kIac, kVerb, kSub, kSubIac };
  void AfterIac(uint8_t b, Bytes& data, std::vector<Event>& events);

  State state_ = State::kData;
  uint8_t verb_ = 0;
  Bytes sub_;  // option byte first, then the payload
  bool subTooLong_ = false;
};

}  // namespace vadra::telnet
