#pragma once
// One serial port and the functions that drive it. Each fails with a
// LinkError and its reason, and the port keeps the last failure. Three
// states: not yet opened (SetLineSettings and PurgeInput fail without
// touching a driver), open, and closed or failed to open (writes fail with
// the reason of the close or of the failed open, reads deliver nothing).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vadra/link/link_error.h"
#include "vadra/link/port_driver.h"
#include "vadra/link/stop.h"

namespace vadra {

class SerialPort {
 public:
  // `factory` makes the driver at OpenPort (empty: the platform default);
  // `stop` ends the port's waits early and outlives the port.
  SerialPort(PortDriverFactory factory, const StopRequest& stop);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  Result<void, LinkError> OpenPort(const std::string& name, int32_t baud, uint8_t parity, uint8_t dataBits,
                                   uint8_t stopBits);
  Result<void, LinkError> SetLineSettings(int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
  Result<void, LinkError> WriteBytes(const uint8_t* data, uint16_t n);
  uint16_t ReadAvailable(uint8_t* dest, uint16_t n);
  Result<void, LinkError> PurgeInput();
  // Drops what was written but has not begun to go out (bytes a peer has
  // already said it will throw away).
  Result<void, LinkError> PurgeOutput();
  int SendBreak(int16_t ms);
  Result<void, LinkError> ClosePort();

  // Sleeps until the port has a byte to read, the bound passes, or a stop is
  // requested. True when a byte waits. Returns at once when no port is open
  // (after sleeping the bound, so a loop over it never spins).
  bool WaitPortReadable(std::chrono::microseconds bound);

  // How the last port operation failed (kInUse, "port /dev/ttyUSB0 is in
  // use"); none after a success of OpenPort.
  std::optional<Failure<LinkError>> LastFailure() const;
  // That failure's reason; empty when there is none.
  std::string LastPortError() const;

  // What the port was last set to successfully (what its line runs at).
  LineSettings CurrentSettings();

  // True while a port is open (after a successful OpenPort, before ClosePort).
  bool PortIsOpen() const { return state_.load() == State::kOpen; }

  // True when the open port's device has gone (see PortDriver::Lost): no
  // answer can come any more, and LastPortError() says why.
  bool LineLost() const;
  // `reason` with the loss added when the line is lost ("no answer (device
  // /dev/ttyUSB0 is gone: Input/output error)"), else `reason` as it is.
  std::string WithLoss(std::string reason) const;

  const StopRequest& stop() const { return stop_; }

 private:
  enum class State { kNotOpened, kOpen, kClosed };

  Result<void, LinkError> RequireOpen();
  // Keeps `failure` as the last one and hands it back.
  Failure<LinkError> Keep(Failure<LinkError> failure);
  Result<void, LinkError> PurgeInputLocked();
  Result<void, LinkError> SetLineSettingsLocked(int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
  void CloseDriver();

  PortDriverFactory factory_;
  const StopRequest& stop_;
  // Only one thread uses a port at a time; the lock keeps a stray second user
  // (a front end closing while a worker waits) from tearing the driver.
  mutable std::mutex mutex_;
  std::unique_ptr<PortDriver> driver_;
  LineSettings current_{};
  std::atomic<State> state_{State::kNotOpened};
  std::string name_;
  Failure<LinkError> closedFailure_;  // what every call reports while closed

  mutable std::mutex failureMutex_;
  std::optional<Failure<LinkError>> lastFailure_;
};

}  // namespace vadra
