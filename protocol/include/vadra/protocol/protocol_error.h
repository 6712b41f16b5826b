#pragma once
// How the protocol layer fails: one code for each way a board is not
// reached or does not do what it was sent.
#include <cstdint>

namespace vadra {

enum class ProtocolError : uint8_t {
  kPortUnusable,  // the port could not be opened; nothing was sent
  kNoAnswer,      // nothing answered the wake-up (or a stop request)
  kNoPing,        // 68000 family: the handshake succeeded but no ping at 9600
  // The chip erase's status byte:
  kNoEraseStatus,          // none came (or a stop request)
  kEraseRefused,           // NAK: the board reported the erase failed
  kUnexpectedEraseStatus,  // another byte: the status was garbled
  kEraseStatusLost,        // none came, but the idle monitor answered a ping at once
};

}  // namespace vadra
