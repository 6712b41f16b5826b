/*
 * Runs one serial port through a replaceable driver, turning driver results into 0 or 1 flags plus
 * a readable reason. Public calls take the port lock and then work on the driver directly or
 * through the helpers ending in Locked. OpenPort creates the driver and applies the line settings,
 * and ClosePort or a later OpenPort releases it. The last error has its own lock, so it can be set
 * while the port lock is held and read while another thread is waiting on the port.
 */
#include "vadra/link/port.h"

#include <algorithm>

namespace vadra {
namespace {

// A write may take at most 10 ms per byte: 2.55 s for the longest frame.
constexpr int kWriteMsPerByte = 10;
// ReadAvailable never takes more than one 256-byte buffer's worth.
constexpr uint16_t kMaxRead = 256;

}  // namespace

SerialPort::SerialPort(PortDriverFactory factory, const StopRequest& stop)
    : factory_(factory ? std::move(factory) : DefaultPortDriverFactory()), stop_(stop) {}

SerialPort::~SerialPort() {
  std::lock_guard lock(mutex_);
  CloseDriver();
}

void SerialPort::SetError(std::string reason) {
  std::lock_guard lock(errorMutex_);
  lastError_ = std::move(reason);
}

uint8_t SerialPort::Fail(std::string reason) {
  SetError(std::move(reason));
  return 1;
}

// Failure unless the port is open, with the reason of the state it is in.
bool SerialPort::RequireOpen() {
  // Reads closedReason_, so the caller must hold mutex_.
  switch (state_.load()) {
    case State::kOpen:
      return true;
    case State::kNotOpened:
      SetError("no port opened yet");
      return false;
    case State::kClosed:
      SetError(closedReason_);
      return false;
  }
  return false;
}

// The caller already holds mutex_, which is not recursive; locking it again here would hang.
uint8_t SerialPort::PurgeInputLocked() {
  if (!RequireOpen()) return 1;
  if (!driver_->Purge(true, false)) {
    return Fail("could not discard the input of " + name_ + ": " + driver_->LastError());
  }
  return 0;
}

uint8_t SerialPort::SetLineSettingsLocked(int32_t baud, uint8_t parity, uint8_t dataBits,
                                          uint8_t stopBits) {
  if (!RequireOpen()) return 1;
  // The result is not checked: Configure and the purge after it decide whether the call succeeds.
  PurgeInputLocked();
  std::string reason;
  const LineSettings wanted{baud, parity, stopBits, dataBits};
  if (!driver_->Configure(wanted, reason)) {
    return Fail(std::move(reason));
  }
  // Recorded before the second purge, because the line already runs at the new settings even if
  // that purge fails.
  current_ = wanted;
  if (!driver_->Purge(true, true)) {
    return Fail("could not discard the queues of " + name_ + ": " + driver_->LastError());
  }
  return 0;
}

void SerialPort::CloseDriver() {
  if (driver_) driver_->Close();
  driver_.reset();
}

uint8_t SerialPort::OpenPort(const std::string& name, int32_t baud, uint8_t parity,
                             uint8_t dataBits, uint8_t stopBits) {
  // The driver is made before the lock is taken, so other calls on the port are not held up by the
  // factory.
  std::unique_ptr<PortDriver> fresh = factory_(name, stop_);

  std::lock_guard lock(mutex_);
  std::string reason;
  const bool opened = fresh && fresh->Open(name, reason);
  if (!fresh) reason = "no driver for port " + name;
  // A port still open from before is released only now, after the new open
  // was tried: a second open of the same device fails as it must, and the
  // earlier descriptor does not leak.
  CloseDriver();
  name_ = name;
  if (!opened) {
    state_ = State::kClosed;
    closedReason_ = reason;
    return Fail(std::move(reason));
  }
  driver_ = std::move(fresh);
  // Must come before the settings are applied, since SetLineSettingsLocked refuses any state but
  // kOpen.
  state_ = State::kOpen;
  if (SetLineSettingsLocked(baud, parity, dataBits, stopBits) != 0) return 1;
  SetError("");
  return 0;
}

LineSettings SerialPort::CurrentSettings() {
  std::lock_guard lock(mutex_);
  return current_;
}

uint8_t SerialPort::SetLineSettings(int32_t baud, uint8_t parity, uint8_t dataBits,
                                    uint8_t stopBits) {
  std::lock_guard lock(mutex_);
  return SetLineSettingsLocked(baud, parity, dataBits, stopBits);
}

uint8_t SerialPort::WriteBytes(const uint8_t* data, uint16_t n) {
  std::lock_guard lock(mutex_);
  if (!RequireOpen()) return 1;
  if (n > 0 && data == nullptr) return Fail("nothing to write");
  std::string reason;
  // The bound grows with the length: 128 bytes get 1280 ms.
  if (!driver_->Write(data, n, std::chrono::milliseconds(kWriteMsPerByte * n), reason)) {
    return Fail(std::move(reason));
  }
  return 0;
}

uint16_t SerialPort::ReadAvailable(uint8_t* dest, uint16_t n) {
  std::lock_guard lock(mutex_);
  if (state_.load() != State::kOpen || dest == nullptr || n == 0) return 0;
  // A request for 1000 bytes yields at most 256, so callers wanting more must call again. A result
  // of 0 means either no data or no open port.
  return static_cast<uint16_t>(driver_->Read(dest, std::min(n, kMaxRead)));
}

uint8_t SerialPort::PurgeInput() {
  std::lock_guard lock(mutex_);
  return PurgeInputLocked();
}

int SerialPort::SendBreak(int16_t ms) {
  std::lock_guard lock(mutex_);
  // With no port open the pause still runs, so the caller's timing stays the same. A stop request
  // shortens the pause, but the break is still switched off afterwards.
  const bool open = state_.load() == State::kOpen;
  if (open) driver_->SetBreak(true);
  // A negative time holds no break rather than one without end.
  stop_.PauseMs(std::max<int>(ms, 0));
  if (open) driver_->SetBreak(false);
  return 0;
}

uint8_t SerialPort::ClosePort() {
  std::lock_guard lock(mutex_);
  if (!RequireOpen()) return 1;
  const bool closed = driver_->Close();
  // The reason has to be fetched before the driver is destroyed on the next line. The port counts
  // as closed even when the driver reports a failure.
  const std::string why = closed ? "" : driver_->LastError();
  driver_.reset();
  state_ = State::kClosed;
  closedReason_ = "port " + name_ + " is closed";
  if (!closed) return Fail("could not close " + name_ + ": " + why);
  return 0;
}

bool SerialPort::WaitPortReadable(std::chrono::microseconds bound) {
  if (stop_.Requested()) return false;
  std::lock_guard lock(mutex_);
  // The lock is held while sleeping, so a ClosePort from another thread waits until data arrives,
  // the bound passes or a stop is requested.
  if (state_.load() == State::kOpen) return driver_->WaitReadable(bound);
  stop_.PauseFor(bound);
  return false;
}

bool SerialPort::LineLost() const {
  std::lock_guard lock(mutex_);
  return state_.load() == State::kOpen && driver_->Lost();
}

std::string SerialPort::WithLoss(std::string reason) const {
  if (!LineLost()) return reason;
  std::string why;
  {
    // LineLost has released the lock by now, so another thread may have closed the port in
    // between; hence the new check of driver_.
    std::lock_guard lock(mutex_);
    if (driver_) why = driver_->LastError();
  }
  return why.empty() ? reason : reason + " (" + why + ")";
}

std::string SerialPort::LastPortError() const {
  std::lock_guard lock(errorMutex_);
  return lastError_;
}

}  // namespace vadra
