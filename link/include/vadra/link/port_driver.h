#pragma once
// The seam between a port and a platform: one open device, driven by plain
// calls. Drivers: POSIX termios (real ttys, USB adapters, ptys), a remote port
// served over TCP by a serial server (RFC 2217, "rfc2217://HOST:PORT") and, in
// tests and the demo, an in-process driver onto the simulator's line. Each
// board link is given the factory it opens its port with.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vadra/link/line_settings.h"
#include "vadra/link/link_error.h"
#include "vadra/link/stop.h"

namespace vadra {

class PortDriver {
 public:
  virtual ~PortDriver() = default;

  // Opens the device exclusively. A failure says why
  // ("port /dev/ttyUSB0 is in use", "no such device /dev/ttyS4", ...).
  virtual Result<void, LinkError> Open(const std::string& device) = 0;
  // Rate and character format; every other setting stays as opened.
  virtual Result<void, LinkError> Configure(const LineSettings& settings) = 0;
  // Returns once every byte has been handed to the line, or fails when that
  // could not happen within `bound`.
  virtual Result<void, LinkError> Write(const uint8_t* data, size_t n, std::chrono::milliseconds bound) = 0;
  // Never waits: the bytes already received, at most `max`; 0 when none.
  virtual size_t Read(uint8_t* dest, size_t max) = 0;
  // Sleeps until a byte can be read, `bound` passes or the stop request the
  // driver was made with stands; true when readable.
  virtual bool WaitReadable(std::chrono::microseconds bound) = 0;
  // Drops received unread bytes (input) and/or untransmitted bytes (output).
  virtual Result<void, LinkError> Purge(bool input, bool output) = 0;
  virtual Result<void, LinkError> SetBreak(bool on) = 0;
  virtual Result<void, LinkError> Close() = 0;
  // True once the device is gone for good (an adapter pulled out, a serial
  // server's connection closed): nothing on this driver can succeed again, so
  // a wait for an answer may end at once instead of at its deadline.
  virtual bool Lost() const { return false; }
  // Why the device is gone, once Lost() ("device /dev/ttyUSB0 is gone: ...").
  virtual std::string LossReason() const { return {}; }
};

// Makes the driver for a port name of portNames or a device path. The name is
// passed as the caller gave it; the termios factory resolves it itself. The
// driver's waits end early on `stop`, which outlives the driver.
using PortDriverFactory =
    std::function<std::unique_ptr<PortDriver>(const std::string& name, const StopRequest& stop)>;

#ifdef _WIN32
// The Windows driver: resolves the name (port_names.h) to "\\.\COMn" and
// opens that port through the Win32 communications API.
std::unique_ptr<PortDriver> MakeWin32Driver(const StopRequest& stop);
#else
// The termios driver: resolves the name (port_names.h) and opens the device.
std::unique_ptr<PortDriver> MakeTermiosDriver(const StopRequest& stop);
#endif
// The remote port driver: resolves the name the same way and opens the
// "rfc2217://HOST:PORT" it comes to. (A Windows build has none yet: its
// Open says so.)
std::unique_ptr<PortDriver> MakeRfc2217Driver(const StopRequest& stop);
// The platform default: the remote port driver for a name that resolves to
// an rfc2217:// address, the platform's own driver for anything else.
PortDriverFactory DefaultPortDriverFactory();

// A remote port's address. HOST is a name, an IPv4 address or an IPv6
// address in brackets; PORT is 1 to 65535. The scheme may be in any case.
struct RemotePortAddress {
  std::string host;  // without the brackets
  uint16_t port = 0;
};
// True when `name` has the rfc2217:// scheme (well formed or not).
bool IsRfc2217Name(const std::string& name);
// Splits a name with that scheme; a malformed one fails as kBadRemoteName.
Result<RemotePortAddress, LinkError> ParseRfc2217Name(const std::string& name);

}  // namespace vadra
