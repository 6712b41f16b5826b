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

Failure<LinkError> SerialPort::Keep(Failure<LinkError> failure) {
  std::lock_guard lock(failureMutex_);
  lastFailure_ = failure;
  return failure;
}

// Failure unless the port is open, with the reason of the state it is in.
Result<void, LinkError> SerialPort::RequireOpen() {
  switch (state_.load()) {
    case State::kOpen:
      return {};
    case State::kNotOpened:
      return Keep(Fail(LinkError::kNotOpen, "no port opened yet"));
    case State::kClosed:
      return Keep(closedFailure_);
  }
  return Keep(Fail(LinkError::kNotOpen, "no port opened yet"));
}

Result<void, LinkError> SerialPort::PurgeInputLocked() {
  if (auto open = RequireOpen(); !open) return open;
  if (auto purged = driver_->Purge(true, false); !purged) {
    return Keep(Fail(purged.code(), "could not discard the input of " + name_ + ": " + purged.reason()));
  }
  return {};
}

Result<void, LinkError> SerialPort::SetLineSettingsLocked(int32_t baud, uint8_t parity, uint8_t dataBits,
                                                          uint8_t stopBits) {
  if (auto open = RequireOpen(); !open) return open;
  // A purge that fails here leaves its failure kept; the settings still go.
  (void)PurgeInputLocked();
  const LineSettings wanted{baud, parity, stopBits, dataBits};
  if (auto configured = driver_->Configure(wanted); !configured) return Keep(configured.failure());
  current_ = wanted;
  if (auto purged = driver_->Purge(true, true); !purged) {
    return Keep(Fail(purged.code(), "could not discard the queues of " + name_ + ": " + purged.reason()));
  }
  return {};
}

void SerialPort::CloseDriver() {
  if (driver_) (void)driver_->Close();  // a failed close of a port given up changes nothing
  driver_.reset();
}

Result<void, LinkError> SerialPort::OpenPort(const std::string& name, int32_t baud, uint8_t parity,
                                             uint8_t dataBits, uint8_t stopBits) {
  std::unique_ptr<PortDriver> fresh = factory_(name, stop_);

  std::lock_guard lock(mutex_);
  const Result<void, LinkError> opened =
      fresh ? fresh->Open(name) : Fail(LinkError::kNoDriver, "no driver for port " + name);
  // A port still open from before is released only now, after the new open
  // was tried: a second open of the same device fails as it must, and the
  // earlier descriptor does not leak.
  CloseDriver();
  name_ = name;
  if (!opened) {
    state_ = State::kClosed;
    closedFailure_ = opened.failure();
    return Keep(opened.failure());
  }
  driver_ = std::move(fresh);
  state_ = State::kOpen;
  if (auto set = SetLineSettingsLocked(baud, parity, dataBits, stopBits); !set) return set;
  std::lock_guard failureLock(failureMutex_);
  lastFailure_.reset();
  return {};
}

LineSettings SerialPort::CurrentSettings() {
  std::lock_guard lock(mutex_);
  return current_;
}

Result<void, LinkError> SerialPort::SetLineSettings(int32_t baud, uint8_t parity, uint8_t dataBits,
                                                    uint8_t stopBits) {
  std::lock_guard lock(mutex_);
  return SetLineSettingsLocked(baud, parity, dataBits, stopBits);
}

Result<void, LinkError> SerialPort::WriteBytes(const uint8_t* data, uint16_t n) {
  std::lock_guard lock(mutex_);
  if (auto open = RequireOpen(); !open) return open;
  if (n > 0 && data == nullptr) return Keep(Fail(LinkError::kInvalidArgument, "nothing to write"));
  if (auto written = driver_->Write(data, n, std::chrono::milliseconds(kWriteMsPerByte * n)); !written) {
    return Keep(written.failure());
  }
  return {};
}

uint16_t SerialPort::ReadAvailable(uint8_t* dest, uint16_t n) {
  std::lock_guard lock(mutex_);
  if (state_.load() != State::kOpen || dest == nullptr || n == 0) return 0;
  // A request for 1000 bytes yields at most 256, so callers wanting more must call again. A result
  // of 0 means either no data or no open port.
  return static_cast<uint16_t>(driver_->Read(dest, std::min(n, kMaxRead)));
}

Result<void, LinkError> SerialPort::PurgeInput() {
  std::lock_guard lock(mutex_);
  return PurgeInputLocked();
}

Result<void, LinkError> SerialPort::PurgeOutput() {
  std::lock_guard lock(mutex_);
  if (auto open = RequireOpen(); !open) return open;
  if (auto purged = driver_->Purge(false, true); !purged) {
    return Keep(Fail(purged.code(), "could not discard the output of " + name_ + ": " + purged.reason()));
  }
  return {};
}

int SerialPort::SendBreak(int16_t ms) {
  std::lock_guard lock(mutex_);
  const bool open = state_.load() == State::kOpen;
  // A line without break support just stays as it is: no failure to report.
  if (open) (void)driver_->SetBreak(true);
  // A negative time holds no break rather than one without end.
  stop_.PauseMs(std::max<int>(ms, 0));
  if (open) (void)driver_->SetBreak(false);
  return 0;
}

Result<void, LinkError> SerialPort::ClosePort() {
  std::lock_guard lock(mutex_);
  if (auto open = RequireOpen(); !open) return open;
  const Result<void, LinkError> closed = driver_->Close();
  driver_.reset();
  state_ = State::kClosed;
  closedFailure_ = Fail(LinkError::kNotOpen, "port " + name_ + " is closed");
  if (!closed) return Keep(Fail(closed.code(), "could not close " + name_ + ": " + closed.reason()));
  return {};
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
    std::lock_guard lock(mutex_);
    if (driver_) why = driver_->LossReason();
  }
  return why.empty() ? reason : reason + " (" + why + ")";
}

std::optional<Failure<LinkError>> SerialPort::LastFailure() const {
  std::lock_guard lock(failureMutex_);
  return lastFailure_;
}

std::string SerialPort::LastPortError() const {
  std::lock_guard lock(failureMutex_);
  return lastFailure_ ? lastFailure_->reason : std::string();
}

}  // namespace vadra
