#pragma once
// A serial line between two ends in one process, modelled at the bit level:
// each character is the bit pattern a UART puts on the wire (start bit, data
// bits least significant first, parity bit, stop bits), framed again by the
// receiving end with its own settings.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vadra/sim/uart.h"

namespace vadra::sim {

class VirtualLine;

// One end of a VirtualLine. Thread-safe: the loader and the board may use
// their ends from different threads.
class LineEnd : public BoardPort {
 public:
  // BoardPort
  void SetFormat(const UartFormat& format) override;
  UartFormat Format() const override;
  void Send(const uint8_t* data, size_t n) override;
  bool Receive(Received& out, std::chrono::microseconds wait) override;
  void PurgeInput() override;
  bool Lenient() const override { return false; }

  // Beyond what a board needs: the loader's side.
  void PurgeOutput();                                   // drops what this end has not yet put on the wire
  void SetBreak(bool on);                                // holds this end's transmit line spacing
  bool WaitReadable(std::chrono::microseconds bound);   // a received event waits
  size_t Pending() const;                                // events waiting to be received

 private:
  friend class VirtualLine;
  LineEnd(VirtualLine& line, int side) : line_(line), side_(side) {}
  VirtualLine& line_;
  int side_;
};

}  // namespace vadra::sim
