// The process-wide port. Three states: not yet opened (no driver was ever
// asked for: SetLineSettings and PurgeInput fail without touching a driver),
// open, and closed or failed to open (writes fail, reads deliver nothing).
#include "vadra/link/port.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "port_internal.h"
#include "vadra/link/port_driver.h"
#include "vadra/link/stop.h"

namespace vadra {
namespace {

enum class PortState { kNotOpened, kOpen, kClosed };

// A write may take at most 10 ms per byte: 2.55 s for the longest frame.
constexpr int kWriteMsPerByte = 10;
// ReadAvailable never takes more than one 256-byte buffer's worth.
constexpr uint16_t kMaxRead = 256;

struct Port {
  // Only one thread uses the port at a time; the lock keeps a stray second
  // user (a front end closing while a worker waits) from tearing the driver.
  std::mutex mutex;
  std::unique_ptr<PortDriver> driver;
  std::atomic<PortState> state{PortState::kNotOpened};
  std::string name;
  // What every call reports while closed or failed to open.
  std::string closedReason;

  std::mutex errorMutex;
  std::string lastError;

  std::mutex factoryMutex;
  PortDriverFactory factory;
};

Port& ThePort() {
  static Port port;
  return port;
}

void SetError(Port& p, std::string reason) {
  std::lock_guard lock(p.errorMutex);
  p.lastError = std::move(reason);
}

uint8_t Fail(Port& p, std::string reason) {
  SetError(p, std::move(reason));
  return 1;
}

// Failure unless the port is open, with the reason of the state it is in.
bool RequireOpen(Port& p) {
  switch (p.state.load()) {
    case PortState::kOpen:
      return true;
    case PortState::kNotOpened:
      SetError(p, "no port opened yet");
      return false;
    case PortState::kClosed:
      SetError(p, p.closedReason);
      return false;
  }
  return false;
}

uint8_t PurgeInputLocked(Port& p) {
  if (!RequireOpen(p)) return 1;
  if (!p.driver->Purge(true, false)) {
    return Fail(p, "could not discard the input of " + p.name + ": " + p.driver->LastError());
  }
  return 0;
}

uint8_t SetLineSettingsLocked(Port& p, int32_t baud, uint8_t parity, uint8_t dataBits,
                              uint8_t stopBits) {
  if (!RequireOpen(p)) return 1;
  PurgeInputLocked(p);
  std::string reason;
  if (!p.driver->Configure(LineSettings{baud, parity, stopBits, dataBits}, reason)) {
    return Fail(p, std::move(reason));
  }
  if (!p.driver->Purge(true, true)) {
    return Fail(p, "could not discard the queues of " + p.name + ": " + p.driver->LastError());
  }
  return 0;
}

void CloseDriver(Port& p) {
  if (p.driver) p.driver->Close();
  p.driver.reset();
}

}  // namespace

void SetPortDriverFactory(PortDriverFactory factory) {
  Port& p = ThePort();
  std::lock_guard lock(p.factoryMutex);
  p.factory = std::move(factory);
}

PortDriverFactory GetPortDriverFactory() {
  Port& p = ThePort();
  std::lock_guard lock(p.factoryMutex);
  if (p.factory) return p.factory;
  return [](const std::string&) { return MakeTermiosDriver(); };
}

void FailOpen(const std::string& reason) {
  Port& p = ThePort();
  std::lock_guard lock(p.mutex);
  CloseDriver(p);
  p.state = PortState::kClosed;
  p.closedReason = reason;
  SetError(p, reason);
}

uint8_t OpenPort(const char* name, int32_t baud, uint8_t parity, uint8_t dataBits,
                 uint8_t stopBits) {
  Port& p = ThePort();
  const std::string portName = name ? name : "";
  std::unique_ptr<PortDriver> fresh = GetPortDriverFactory()(portName);

  std::lock_guard lock(p.mutex);
  std::string reason;
  const bool opened = fresh && fresh->Open(portName, reason);
  if (!fresh) reason = "no driver for port " + portName;
  // A port still open from before is released only now, after the new open
  // was tried: a second open of the same device fails as it must, and the
  // earlier descriptor does not leak.
  CloseDriver(p);
  p.name = portName;
  if (!opened) {
    p.state = PortState::kClosed;
    p.closedReason = reason;
    return Fail(p, std::move(reason));
  }
  p.driver = std::move(fresh);
  p.state = PortState::kOpen;
  if (SetLineSettingsLocked(p, baud, parity, dataBits, stopBits) != 0) return 1;
  SetError(p, "");
  return 0;
}

uint8_t SetLineSettings(int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  Port& p = ThePort();
  std::lock_guard lock(p.mutex);
  return SetLineSettingsLocked(p, baud, parity, dataBits, stopBits);
}

uint8_t WriteBytes(const uint8_t* data, uint16_t n) {
  Port& p = ThePort();
  std::lock_guard lock(p.mutex);
  if (!RequireOpen(p)) return 1;
  if (n > 0 && data == nullptr) return Fail(p, "nothing to write");
  std::string reason;
  if (!p.driver->Write(data, n, std::chrono::milliseconds(kWriteMsPerByte * n), reason)) {
    return Fail(p, std::move(reason));
  }
  return 0;
}

uint16_t ReadAvailable(uint8_t* dest, uint16_t n) {
  Port& p = ThePort();
  std::lock_guard lock(p.mutex);
  if (p.state.load() != PortState::kOpen || dest == nullptr || n == 0) return 0;
  return static_cast<uint16_t>(p.driver->Read(dest, std::min(n, kMaxRead)));
}

uint8_t PurgeInput() {
  Port& p = ThePort();
  std::lock_guard lock(p.mutex);
  return PurgeInputLocked(p);
}

int SendBreak(int16_t ms) {
  Port& p = ThePort();
  std::lock_guard lock(p.mutex);
  const bool open = p.state.load() == PortState::kOpen;
  if (open) p.driver->SetBreak(true);
  // A negative time holds no break rather than one without end.
  PauseMs(std::max<int>(ms, 0));
  if (open) p.driver->SetBreak(false);
  return 0;
}

uint8_t ClosePort() {
  Port& p = ThePort();
  std::lock_guard lock(p.mutex);
  if (!RequireOpen(p)) return 1;
  const bool closed = p.driver->Close();
  const std::string why = closed ? "" : p.driver->LastError();
  p.driver.reset();
  p.state = PortState::kClosed;
  p.closedReason = "port " + p.name + " is closed";
  if (!closed) return Fail(p, "could not close " + p.name + ": " + why);
  return 0;
}

bool WaitPortReadable(std::chrono::microseconds bound) {
  if (StopRequested()) return false;
  Port& p = ThePort();
  std::lock_guard lock(p.mutex);
  if (p.state.load() == PortState::kOpen) return p.driver->WaitReadable(bound);
  PauseFor(bound);
  return false;
}

std::string LastPortError() {
  Port& p = ThePort();
  std::lock_guard lock(p.errorMutex);
  return p.lastError;
}

bool PortIsOpen() { return ThePort().state.load() == PortState::kOpen; }

}  // namespace vadra
