#pragma once
// Frame reception as the board's firmware does it: wait for STX, require 0x00,
// then command, length, payload, checksum (command + length + payload, mod
// 256) and ETX. Bytes outside a frame are handed back for the idle handler.
#include <cstdint>
#include <vector>

namespace vadra::sim {

class FrameReader {
 public:
  enum class Step : uint8_t {
    Idle,      // the byte is not part of a frame
    Taken,     // inside a frame
    Complete,  // a well-formed frame ended with this byte
    Dropped,   // bad second byte, checksum or end byte: the frame is gone
  };

  // `framingError` is the UART's flag for this byte; it is kept for the STX
  // (see SawParityBit).
  Step Feed(uint8_t byte, bool framingError);
  void Reset() { state_ = State::WaitStx; }
  bool InFrame() const { return state_ != State::WaitStx; }

  uint8_t Command() const { return command_; }
  const std::vector<uint8_t>& Payload() const { return payload_; }
  // The STX arrived with a framing error at a receiver without parity: the
  // sender puts a parity bit after the data (0x02 has odd parity bit 0, read
  // where the stop bit belongs).
  bool SawParityBit() const { return stxFramingError_; }

 private:
  enum class State : uint8_t { WaitStx, WaitZero, Command, Length, Payload, Sum, Etx };
  State state_ = State::WaitStx;
  uint8_t command_ = 0;
  uint8_t length_ = 0;
  uint8_t sum_ = 0;
  bool stxFramingError_ = false;
  bool pendingStxError_ = false;
  std::vector<uint8_t> payload_;
};

}  // namespace vadra::sim
