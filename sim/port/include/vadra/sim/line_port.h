#pragma once
// The loader's port functions onto a virtual line: a port driver over the
// loader's end, installed as the process-wide driver factory. Any port name
// opens that end; a second open while it is open fails "in use", as a real
// port opened exclusively does.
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

// Installs the driver factory for `loaderEnd` while it lives; destruction puts
// back the factory that was there before and cuts every driver it made off the
// line (a driver the loader still holds then fails each call with "simulated
// line is gone"), so the line may die before the loader's last port.
class LinePortInstallation {
 public:
  explicit LinePortInstallation(LineEnd& loaderEnd);
  ~LinePortInstallation();
  LinePortInstallation(const LinePortInstallation&) = delete;
  LinePortInstallation& operator=(const LinePortInstallation&) = delete;

  bool PortOpen() const;  // a driver of this installation holds the end

  struct Binding;  // shared with the drivers

 private:
  std::shared_ptr<Binding> binding_;
  PortDriverFactory previous_;
};

// The same, for callers that keep it by pointer.
std::unique_ptr<LinePortInstallation> InstallLinePortDriver(LineEnd& loaderEnd);

}  // namespace vadra::sim
