#pragma once
// The seam between a port and a platform: one open device, driven by plain
// calls. Drivers: POSIX termios (real ttys, USB adapters, ptys) and, in tests
// and the demo, an in-process driver onto the simulator's line. Each session
// is given the factory it opens its port with.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vadra/link/line_settings.h"
#include "vadra/link/stop.h"

namespace vadra {

class PortDriver {
 public:
  virtual ~PortDriver() = default;

  // Opens the device exclusively. On failure `reason` says why
  // ("port /dev/ttyUSB0 is in use", "no such device /dev/ttyS4", ...).
  virtual bool Open(const std::string& device, std::string& reason) = 0;
  // Rate and character format; every other setting stays as opened.
  virtual bool Configure(const LineSettings& settings, std::string& reason) = 0;
  // Returns once every byte has been handed to the line, or false when that
  // could not happen within `bound`.
  virtual bool Write(const uint8_t* data, size_t n, std::chrono::milliseconds bound,
                     std::string& reason) = 0;
  // Never waits: the bytes already received, at most `max`; 0 when none.
  virtual size_t Read(uint8_t* dest, size_t max) = 0;
  // Sleeps until a byte can be read, `bound` passes or the stop request the
  // driver was made with stands; true when readable.
  virtual bool WaitReadable(std::chrono::microseconds bound) = 0;
  // Drops received unread bytes (input) and/or untransmitted bytes (output).
  virtual bool Purge(bool input, bool output) = 0;
  virtual bool SetBreak(bool on) = 0;
  virtual bool Close() = 0;
  // Why the last Read, Purge, SetBreak or Close failed, when the driver can
  // tell (a vanished USB adapter: "device /dev/ttyUSB0 is gone: ...").
  virtual std::string LastError() const { return {}; }
};

// Makes the driver for a port name of portNames or a device path. The name is
// passed as the caller gave it; the termios factory resolves it itself. The
// driver's waits end early on `stop`, which outlives the driver.
using PortDriverFactory =
    std::function<std::unique_ptr<PortDriver>(const std::string& name, const StopRequest& stop)>;

// The platform default: resolves the name (port_names.h) and opens it with termios.
std::unique_ptr<PortDriver> MakeTermiosDriver(const StopRequest& stop);
PortDriverFactory DefaultPortDriverFactory();

}  // namespace vadra
