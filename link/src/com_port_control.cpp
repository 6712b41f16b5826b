/*
 * Translates between the loader's line settings and the Telnet messages that carry them to a
 * remote serial server. Outgoing commands are built as a payload and framed by the telnet codec;
 * incoming events are checked and reduced to a command and a number. No state is kept, so matching
 * a reply to its request is up to the caller.
 */
#include "com_port_control.h"

namespace vadra::comport {

std::optional<uint8_t> ParityValue(uint16_t parity) {
  if (parity > 4) return std::nullopt;
  return static_cast<uint8_t>(parity + 1);
}

std::optional<uint8_t> StopSizeValue(uint16_t stopBits) {
  switch (stopBits) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 2;
    default: return std::nullopt;
  }
}

telnet::Bytes Encode(Command command, uint32_t value) {
  telnet::Bytes payload{command};
  if (command == kSetBaudRate) {
    // 9600 is 0x2580 and goes out as 00 00 25 80.
    for (int shift = 24; shift >= 0; shift -= 8) payload.push_back(static_cast<uint8_t>(value >> shift));
  } else {
    payload.push_back(static_cast<uint8_t>(value));
  }
  return telnet::Subnegotiation(telnet::kOptionComPort, payload);
}

telnet::Bytes EncodeSettings(const LineSettings& s) {
  telnet::Bytes out = Encode(kSetBaudRate, static_cast<uint32_t>(s.baudRate));
  for (const telnet::Bytes& b : {Encode(kSetDataSize, s.dataBits), Encode(kSetParity, ParityValue(s.parity).value_or(0)),
                                 Encode(kSetStopSize, StopSizeValue(s.stopBits).value_or(0))}) {
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

std::optional<Reply> DecodeReply(const telnet::Event& event) {
  if (event.kind != telnet::Event::Kind::kSubnegotiation || event.option != telnet::kOptionComPort ||
      event.payload.empty()) {
    return std::nullopt;
  }
  const uint8_t code = event.payload[0];
  // Accepts 100 to 112 only, so 101 answers kSetBaudRate while a bare 1 is refused.
  if (code < kReplyOffset || code > kReplyOffset + kLastCommand) return std::nullopt;
  Reply r;
  r.command = static_cast<Command>(code - kReplyOffset);
  // A signature reply needs no number, so its value stays 0 and any text after the code is
  // ignored.
  const size_t need = r.command == kSetBaudRate ? 4 : r.command == kSignature ? 0 : 1;
  if (event.payload.size() < 1 + need) return std::nullopt;
  for (size_t i = 0; i < need; ++i) r.value = r.value << 8 | event.payload[1 + i];
  return r;
}

}  // namespace vadra::comport
