#pragma once
// The serial-port control commands carried in Telnet's COM-PORT-OPTION
// subnegotiations (RFC 2217): what the client sends, what the server
// answers (the command's code plus 100), and the values the loader's line
// settings take there.
#include <cstdint>
#include <optional>

#include "telnet_codec.h"
#include "vadra/link/line_settings.h"

namespace vadra::comport {

enum Command : uint8_t {
  kSignature = 0,
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kNotifyLineState = 6,
  kNotifyModemState = 7,
  kFlowControlSuspend = 8,
  kFlowControlResume = 9,
  kSetLineStateMask = 10,
  kSetModemStateMask = 11,
  kPurgeData = 12,
};
inline constexpr uint8_t kLastCommand = kPurgeData;
inline constexpr uint8_t kReplyOffset = 100;

// SET-CONTROL values.
inline constexpr uint8_t kBreakOn = 5;
inline constexpr uint8_t kBreakOff = 6;
// PURGE-DATA values: the server's buffer of bytes received from the line,
// of bytes to transmit on it, or both.
inline constexpr uint8_t kPurgeReceived = 1;
inline constexpr uint8_t kPurgeTransmit = 2;
inline constexpr uint8_t kPurgeBoth = 3;

// The wire values of the loader's codes (line_settings.h): parity 0 none,
// 1 odd, 2 even, 3 mark, 4 space go as 1 to 5; stop codes 0 one,
// 1 one and a half, 2 two go as 1, 3, 2. Codes out of range give nullopt.
std::optional<uint8_t> ParityValue(uint16_t parity);
std::optional<uint8_t> StopSizeValue(uint16_t stopBits);

// A command as sent: IAC SB COM-PORT-OPTION command value IAC SE. The rate
// goes as four bytes, most significant first; every other value is one byte.
telnet::Bytes Encode(Command command, uint32_t value);
// The four commands that set `s`, back to back; its codes must have values
// above (0 would only ask the server for the current setting).
telnet::Bytes EncodeSettings(const LineSettings& s);

struct Reply {
  Command command{};  // the command answered (the code less 100)
  uint32_t value = 0;
};
// The server's answer carried in one subnegotiation, or nullopt when it is
// none (another option, a client-side code, a short value).
std::optional<Reply> DecodeReply(const telnet::Event& event);

}  // namespace vadra::comport
