#pragma once
// What one end of a serial line is set to, and what its receiver reports.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vadra::sim {

enum class Parity : uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };

struct UartFormat {
  uint32_t baud = 9600;
  Parity parity = Parity::None;
  uint8_t dataBits = 8;   // 5..8
  uint8_t stopBits = 1;   // 1 or 2
  friend bool operator==(const UartFormat&, const UartFormat&) = default;
};

// One event out of a receiver: a character (possibly with a framing or parity
// error, as a UART's status bits report it) or the start of a break.
struct Received {
  enum class Kind : uint8_t { Character, Break };
  Kind kind = Kind::Character;
  uint8_t value = 0;
  bool framingError = false;
  bool parityError = false;
  // When the character's stop bit ended on the wire, where the line knows it
  // (the in-process line); a default one means "as it is read".
  std::chrono::steady_clock::time_point arrived{};
};

// The board's side of a line: what its UART can do. The in-process virtual
// line implements it, and so does the pty server of vadra-sim.
class BoardPort {
 public:
  virtual ~BoardPort() = default;
  virtual void SetFormat(const UartFormat& format) = 0;
  virtual UartFormat Format() const = 0;
  virtual void Send(const uint8_t* data, size_t n) = 0;
  // Sends in `format` while the receiver keeps its own: a board answering in
  // the peer's parity. The default switches the format around the send, which
  // is exact for ports that frame nothing themselves.
  virtual void SendAs(const UartFormat& format, const uint8_t* data, size_t n) {
    const UartFormat own = Format();
    SetFormat(format);
    Send(data, n);
    SetFormat(own);
  }
  // Takes the next received event, waiting up to `wait` for one.
  virtual bool Receive(Received& out, std::chrono::microseconds wait) = 0;
  virtual void PurgeInput() = 0;
  // True where the line cannot carry formats or breaks (a pty): the board then
  // accepts any settings and needs no break.
  virtual bool Lenient() const = 0;
};

}  // namespace vadra::sim
