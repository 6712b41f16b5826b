#pragma once
// One serial port and the functions that drive it. Failure flags are a byte,
// 0 success and 1 failure. Three states: not yet opened (SetLineSettings and
// PurgeInput fail without touching a driver), open, and closed or failed to
// open (writes fail, reads deliver nothing).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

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

  uint8_t OpenPort(const std::string& name, int32_t baud, uint8_t parity, uint8_t dataBits,
                   uint8_t stopBits);
  uint8_t SetLineSettings(int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
  uint8_t WriteBytes(const uint8_t* data, uint16_t n);
  uint16_t ReadAvailable(uint8_t* dest, uint16_t n);
  uint8_t PurgeInput();
  int SendBreak(int16_t ms);
  uint8_t ClosePort();

  // Sleeps until the port has a byte to read, the bound passes, or a stop is
  // requested. True when a byte waits. Returns at once when no port is open
  // (after sleeping the bound, so a loop over it never spins).
  bool WaitPortReadable(std::chrono::microseconds bound);

  // Why the last port operation failed ("port /dev/ttyUSB0 is in use"); empty
  // after a success of OpenPort.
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

  bool RequireOpen();
  uint8_t Fail(std::string reason);
  void SetError(std::string reason);
  uint8_t PurgeInputLocked();
  uint8_t SetLineSettingsLocked(int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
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
  std::string closedReason_;  // what every call reports while closed

  mutable std::mutex errorMutex_;
  std::string lastError_;
};

}  // namespace vadra
