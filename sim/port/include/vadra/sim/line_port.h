#pragma once
// The loader's port onto a virtual line: a port driver over the loader's end.
//
// What the loader reads: every received character's value, framing or parity
// error or not, as a port with parity checking off delivers it (the port
// layer leaves parity checking as the port has it); a break from the board
// reads as one 0x00, as a UART reports it. The transcript keeps the flags.
#include <memory>
#include <mutex>
#include <string>

#include "vadra/link/line_settings.h"
#include "vadra/link/port_driver.h"
#include "vadra/sim/virtual_line.h"

namespace vadra::sim {

// The loader's line settings as a UART format: parity codes 0..4 (none, odd,
// even, mark, space), stop-bit codes 0 (one), 1 (one and a half, carried as
// two: the line, like termios, knows only one or two) and 2 (two), 5 to 8 data
// bits, a positive rate. False with a reason for anything else.
bool ToUartFormat(const LineSettings& settings, UartFormat& out, std::string& reason);

// Hands out port drivers onto `loaderEnd` while it lives. Destruction cuts
// every driver it made off the line (a driver the loader still holds then
// fails each call with "simulated line is gone"), so the line may die before
// the loader's last port. Only one driver holds the end at a time: a second
// open fails "in use", as a real port opened exclusively does.
class LinePort {
 public:
  explicit LinePort(LineEnd& loaderEnd);
  ~LinePort();
  LinePort(const LinePort&) = delete;
  LinePort& operator=(const LinePort&) = delete;

  // The factory a session opens its port with; any port name reaches the end.
  PortDriverFactory Factory() const;
  bool PortOpen() const;  // a driver of this port holds the end

  struct Binding;  // shared with the drivers

 private:
  std::shared_ptr<Binding> binding_;
};

}  // namespace vadra::sim
