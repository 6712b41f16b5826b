// The Windows driver: a COM port through the Win32 communications API.
//
// Reads never wait: they ask for exactly what the port's receive queue holds,
// counted by ClearCommError, so they complete at once, and keep what the
// caller did not take for its next read. The read time-outs are
// all off (a read waits for the bytes it asks for), the one meaning every
// implementation of them agrees on: Windows returns at once from a read with
// an interval of MAXDWORD, Wine waits for the whole count. The wait for
// readable data is an overlapped one-byte ReadFile, slept on together with
// the stop request's event and cancelled at the wait's bound; the byte it
// takes is kept for the next Read.
#include <windows.h>

#include <cwctype>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "driver_texts.h"
#include "vadra/link/port_driver.h"
#include "vadra/link/port_names.h"
#include "vadra/link/stop.h"
#include "vadra/link/win32_text.h"

namespace vadra {
namespace {

using Clock = std::chrono::steady_clock;

// Receive and transmit queue sizes asked of the port (advisory).
constexpr DWORD kQueueSize = 4096;
// A write may take at most this long per byte.
constexpr DWORD kWriteMsPerByte = 10;
// The most one read takes from the receive queue.
constexpr DWORD kReadChunk = 4096;

// What a port name shows in messages: "COM12" for "\\.\COM12".
std::string Shown(const std::string& device) {
  return device.rfind("\\\\.\\", 0) == 0 ? device.substr(4) : device;
}

// The codes a device that went away leaves its handle with: a USB adapter
// pulled out, or a line whose other end closed under an emulation.
bool IsGone(DWORD e) {
  return e == ERROR_DEVICE_REMOVED || e == ERROR_BAD_COMMAND || e == ERROR_GEN_FAILURE ||
         e == ERROR_DEVICE_NOT_CONNECTED || e == ERROR_NOT_READY || e == ERROR_INVALID_HANDLE;
}

class Win32Driver final : public PortDriver {
 public:
  explicit Win32Driver(const StopRequest& stop)
      : stop_(stop),
        readEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        writeEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  ~Win32Driver() override {
    (void)Close();
    if (readEvent_ != nullptr) ::CloseHandle(readEvent_);
    if (writeEvent_ != nullptr) ::CloseHandle(writeEvent_);
  }

  Result<void, LinkError> Open(const std::string& name) override {
    device_ = ResolvePortName(name);
    shown_ = Shown(device_);
    if (readEvent_ == nullptr || writeEvent_ == nullptr) {
      return Fail(LinkError::kOpenFailed, "cannot make the completion events for " + shown_);
    }
    // Share mode 0: Windows refuses every other opener, this process too.
    // Wine does not, so a named object per port also keeps out every other
    // loader there; the system drops it with its last handle, a killed
    // loader's too.
    if (!TakePortLock()) return Fail(LinkError::kInUse, "port " + shown_ + " is in use");
    HANDLE h = ::CreateFileW(WideFromUtf8(device_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      Failure<LinkError> failure = OpenFailure(::GetLastError());
      ReleasePortLock();
      return failure;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (::GetFileType(h) != FILE_TYPE_CHAR || !::GetCommState(h, &dcb)) {
      ::CloseHandle(h);
      ReleasePortLock();
      return Fail(LinkError::kNotSerialPort, shown_ + " is not a serial port");
    }
    if (!::SetupComm(h, kQueueSize, kQueueSize)) {
      const DWORD e = ::GetLastError();
      ::CloseHandle(h);
      ReleasePortLock();
      return Fail(LinkError::kOpenFailed, "cannot set the queues of " + shown_ + ": " + SystemErrorText(e));
    }
    port_ = h;
    lost_.clear();
    pending_.clear();
    pendingAt_ = 0;
    COMMTIMEOUTS t{};
    t.WriteTotalTimeoutMultiplier = kWriteMsPerByte;
    ::SetCommTimeouts(port_, &t);
    return {};
  }

  Result<void, LinkError> Configure(const LineSettings& s) override {
    if (auto usable = Usable(); !usable) return usable;
    if (s.baudRate <= 0 || s.dataBits < 5 || s.dataBits > 8 || s.parity > 4 || s.stopBits > 2) {
      return Fail(LinkError::kSettingRefused,
                  "character format " + std::to_string(s.dataBits) + " data bits, parity " +
                      std::to_string(s.parity) + ", stop code " + std::to_string(s.stopBits) + " at " +
                      std::to_string(s.baudRate) + " is not offered by " + shown_);
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port_, &dcb)) return Failed("cannot read the settings of ");
    dcb.BaudRate = static_cast<DWORD>(s.baudRate);
    dcb.ByteSize = static_cast<BYTE>(s.dataBits);
    dcb.Parity = static_cast<BYTE>(s.parity);  // the same codes as Windows' NOPARITY..SPACEPARITY
    dcb.StopBits = static_cast<BYTE>(s.stopBits);  // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
    dcb.fBinary = TRUE;
    // A binary line: no software flow control (its characters are data here),
    // no NUL stripping, no error character, and errors do not stop the I/O.
    // The flow-control characters themselves stay unused, at their usual
    // DC1/DC3: SetCommState refuses equal ones, so both 0 cannot be set.
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(port_, &dcb)) return Failed("cannot set ");

    // Read back: a driver may take a request only in part.
    DCB got{};
    got.DCBlength = sizeof got;
    if (!::GetCommState(port_, &got)) return Failed("cannot read the settings of ");
    std::string missed;
    if (got.BaudRate != dcb.BaudRate) missed = "rate";
    else if (got.ByteSize != dcb.ByteSize) missed = "data bits";
    else if (got.Parity != dcb.Parity) missed = "parity";
    else if (got.StopBits != dcb.StopBits) missed = "stop bits";
    if (!missed.empty()) return Fail(LinkError::kSettingRefused, shown_ + " did not take the " + missed + " setting");
    settings_ = s;
    return {};
  }

  Result<void, LinkError> Write(const uint8_t* data, size_t n, std::chrono::milliseconds bound) override {
    if (auto usable = Usable(); !usable) return usable;
    if (n == 0) return {};
    const Clock::time_point until = Clock::now() + bound;
    OVERLAPPED ov{};
    ov.hEvent = writeEvent_;
    ::ResetEvent(writeEvent_);
    DWORD done = 0;
    if (!::WriteFile(port_, data, static_cast<DWORD>(n), &done, &ov)) {
      const DWORD e = ::GetLastError();
      if (e != ERROR_IO_PENDING) return NoteFailure(e, LinkError::kWriteFailed);
      const int w = WaitFor(writeEvent_, until - Clock::now());
      if (w <= 0) ::CancelIoEx(port_, &ov);
      const bool ok = ::GetOverlappedResult(port_, &ov, &done, TRUE) != 0;
      if (w < 0) return Stopped();
      if (!ok && ::GetLastError() != ERROR_OPERATION_ABORTED) return NoteFailure(::GetLastError(), LinkError::kWriteFailed);
    }
    // The write time-out cut it short: the bytes did not all go.
    if (done < n) return TimedOut(done, n, bound);
    return Drain(until, n, bound);
  }

  size_t Read(uint8_t* dest, size_t max) override {
    if (port_ == INVALID_HANDLE_VALUE || !lost_.empty() || max == 0) return 0;
    size_t got = TakePending(dest, max);
    if (got < max && TakeQueued()) got += TakePending(dest + got, max - got);
    return got;
  }

  bool WaitReadable(std::chrono::microseconds bound) override {
    const Clock::time_point until = Clock::now() + bound;
    if (port_ != INVALID_HANDLE_VALUE && lost_.empty()) {
      if (pendingAt_ < pending_.size() || Queued() > 0) return true;
      if (bound.count() <= 0 || stop_.Requested()) return false;
      if (WaitForFirstByte(until)) return true;
      if (stop_.Requested() || lost_.empty()) return false;
    }
    // Closed or gone: every wait would end at once and a caller's loop would
    // spin. Sleep out the bound instead.
    stop_.PauseFor(std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now()));
    return false;
  }

  Result<void, LinkError> Purge(bool input, bool output) override {
    if (port_ == INVALID_HANDLE_VALUE) return NoPort();
    if (!input && !output) return {};
    if (input) {
      pending_.clear();
      pendingAt_ = 0;
    }
    const DWORD flags = (input ? PURGE_RXCLEAR : 0) | (output ? PURGE_TXCLEAR : 0);
    if (!::PurgeComm(port_, flags)) return NoteFailure(::GetLastError(), LinkError::kIoFailed);
    return {};
  }

  Result<void, LinkError> SetBreak(bool on) override {
    if (port_ == INVALID_HANDLE_VALUE) return NoPort();
    if (!(on ? ::SetCommBreak(port_) : ::ClearCommBreak(port_))) {
      return NoteFailure(::GetLastError(), LinkError::kIoFailed);
    }
    return {};
  }

  Result<void, LinkError> Close() override {
    if (port_ == INVALID_HANDLE_VALUE) return NoPort();
    HANDLE h = port_;
    port_ = INVALID_HANDLE_VALUE;
    ReleasePortLock();
    if (!::CloseHandle(h)) return Fail(LinkError::kIoFailed, SystemErrorText(::GetLastError()));
    return {};
  }

  bool Lost() const override { return !lost_.empty(); }
  std::string LossReason() const override { return lost_; }

 private:
  bool TakePortLock() {
    std::wstring port = WideFromUtf8(shown_);
    for (wchar_t& c : port) c = static_cast<wchar_t>(::towupper(c));  // com1 is COM1
    const std::wstring name = L"Global\\vadra-load-port-" + port;
    HANDLE m = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (m == nullptr) return true;  // no lock to be had: the system's own check stands
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
      ::CloseHandle(m);
      return false;
    }
    portLock_ = m;
    return true;
  }

  void ReleasePortLock() {
    if (portLock_ != nullptr) ::CloseHandle(portLock_);
    portLock_ = nullptr;
  }

  Failure<LinkError> OpenFailure(DWORD e) const {
    switch (e) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_BAD_UNIT:
        return Fail(LinkError::kNoSuchDevice, "no such device " + shown_);
      // A COM port another program holds opens as access denied.
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
      case ERROR_BUSY:
        return Fail(LinkError::kInUse, "port " + shown_ + " is in use");
      default:
        return Fail(LinkError::kOpenFailed, "cannot open " + shown_ + ": " + SystemErrorText(e));
    }
  }

  bool WaitForFirstByte(Clock::time_point until) {
    pending_.assign(1, 0);
    pendingAt_ = 1;
    OVERLAPPED ov{};
    ov.hEvent = readEvent_;
    ::ResetEvent(readEvent_);
    DWORD n = 0;
    if (!::ReadFile(port_, pending_.data(), 1, &n, &ov)) {
      const DWORD e = ::GetLastError();
      if (e != ERROR_IO_PENDING) {
        NoteFailure(e, LinkError::kIoFailed);
        pending_.clear();
        pendingAt_ = 0;
        return false;
      }
      if (WaitFor(readEvent_, until - Clock::now()) <= 0) ::CancelIoEx(port_, &ov);
      // A cancelled read may still have taken its byte: it is kept.
      if (!::GetOverlappedResult(port_, &ov, &n, TRUE)) {
        const DWORD r = ::GetLastError();
        if (r != ERROR_OPERATION_ABORTED) NoteFailure(r, LinkError::kIoFailed);
      }
    }
    pending_.resize(n);
    pendingAt_ = 0;
    return n > 0;
  }

  // Moves what the receive queue holds into the driver's buffer, at most
  // kReadChunk bytes: the callers read a byte at a time, and each system
  // call costs far more than a byte's copy (under Wine about 0.15 ms).
  bool TakeQueued() {
    const DWORD queued = Queued();
    if (queued == 0) return false;
    const DWORD want = std::min<DWORD>(queued, kReadChunk);
    pending_.resize(want);
    pendingAt_ = 0;
    OVERLAPPED ov{};
    ov.hEvent = readEvent_;
    ::ResetEvent(readEvent_);
    DWORD n = 0;
    // The bytes are in the queue, so this read completes at once.
    if (!::ReadFile(port_, pending_.data(), want, &n, &ov)) {
      const DWORD e = ::GetLastError();
      if (e != ERROR_IO_PENDING || !::GetOverlappedResult(port_, &ov, &n, TRUE)) {
        NoteFailure(e == ERROR_IO_PENDING ? ::GetLastError() : e, LinkError::kIoFailed);
        n = 0;
      }
    }
    pending_.resize(n);
    return n > 0;
  }

  size_t TakePending(uint8_t* dest, size_t max) {
    const size_t n = std::min(max, pending_.size() - pendingAt_);
    if (n > 0) std::memcpy(dest, pending_.data() + pendingAt_, n);
    pendingAt_ += n;
    if (pendingAt_ == pending_.size()) {
      pending_.clear();
      pendingAt_ = 0;
    }
    return n;
  }

  // Bytes in the receive queue; 0 on a failure, which is noted.
  DWORD Queued() {
    DWORD errors = 0;
    COMSTAT st{};
    if (!::ClearCommError(port_, &errors, &st)) {
      NoteFailure(::GetLastError(), LinkError::kIoFailed);
      return 0;
    }
    return st.cbInQue;
  }

  DWORD QueuedOut() {
    DWORD errors = 0;
    COMSTAT st{};
    if (!::ClearCommError(port_, &errors, &st)) return 0;
    return st.cbOutQue;
  }

  // 1 when `event` is signalled, 0 at the bound, -1 on a stop request.
  int WaitFor(HANDLE event, Clock::duration left) {
    const auto ms = std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count());
    HANDLE handles[2] = {event, static_cast<HANDLE>(stop_.WakeEvent())};
    const DWORD count = handles[1] != nullptr ? 2 : 1;
    const DWORD r = ::WaitForMultipleObjects(count, handles, FALSE,
                                             static_cast<DWORD>(std::min<long long>(ms, 0x7fffffff)));
    if (r == WAIT_OBJECT_0) return 1;
    if (r == WAIT_OBJECT_0 + 1) return -1;
    return 0;
  }

  // The bytes are with the driver; wait, within the same bound, until the
  // transmitter has sent them, so a following rate change or purge cannot
  // cut them off.
  Result<void, LinkError> Drain(Clock::time_point until, size_t n, std::chrono::milliseconds bound) {
    for (;;) {
      const DWORD queued = QueuedOut();
      if (queued == 0) return {};
      const Clock::time_point now = Clock::now();
      if (now >= until) return TimedOut(n - std::min<size_t>(n, queued), n, bound);
      const auto lineTime = detail::LineTime(queued, settings_);
      const auto nap = std::min<std::chrono::microseconds>(
          std::max<std::chrono::microseconds>(lineTime, std::chrono::microseconds(200)),
          std::chrono::duration_cast<std::chrono::microseconds>(until - now));
      if (!stop_.PauseFor(nap)) return Stopped();
    }
  }

  Result<void, LinkError> Usable() const {
    return detail::PortUsable(port_ != INVALID_HANDLE_VALUE, shown_, lost_);
  }

  Failure<LinkError> NoPort() const { return Fail(LinkError::kNotOpen, detail::NotOpenText(shown_)); }

  // A failed settings call (its error still the last): "WHAT PORT: PORT: WHY", or the loss.
  Failure<LinkError> Failed(const std::string& what) {
    Failure<LinkError> failure = NoteFailure(::GetLastError(), LinkError::kIoFailed);
    if (lost_.empty()) failure.reason = what + shown_ + ": " + failure.reason;
    return failure;
  }

  // A device gone (IsGone) fails everything from then on; any other error
  // fails as `code`.
  Failure<LinkError> NoteFailure(DWORD e, LinkError code) {
    if (IsGone(e)) {
      lost_ = detail::GoneText(shown_, SystemErrorText(e));
      return Fail(LinkError::kLineLost, lost_);
    }
    return Fail(code, shown_ + ": " + SystemErrorText(e));
  }

  Failure<LinkError> TimedOut(size_t done, size_t n, std::chrono::milliseconds bound) const {
    return Fail(LinkError::kTimedOut, detail::WriteTimedOutText(shown_, done, n, bound));
  }

  Failure<LinkError> Stopped() const { return Fail(LinkError::kStopped, "write to " + shown_ + " stopped"); }

  const StopRequest& stop_;
  HANDLE readEvent_ = nullptr;
  HANDLE writeEvent_ = nullptr;
  HANDLE port_ = INVALID_HANDLE_VALUE;
  HANDLE portLock_ = nullptr;
  std::string device_;
  std::string shown_;
  std::vector<uint8_t> pending_;  // taken from the port, not yet handed on
  size_t pendingAt_ = 0;
  std::string lost_;
  LineSettings settings_{};
};

// What a remote port name opens on a build without the remote port driver.
class UnavailableDriver final : public PortDriver {
 public:
  explicit UnavailableDriver(std::string why) : why_(std::move(why)) {}
  Result<void, LinkError> Open(const std::string&) override { return Refuse(); }
  Result<void, LinkError> Configure(const LineSettings&) override { return Refuse(); }
  Result<void, LinkError> Write(const uint8_t*, size_t, std::chrono::milliseconds) override { return Refuse(); }
  size_t Read(uint8_t*, size_t) override { return 0; }
  bool WaitReadable(std::chrono::microseconds) override { return false; }
  Result<void, LinkError> Purge(bool, bool) override { return Refuse(); }
  Result<void, LinkError> SetBreak(bool) override { return Refuse(); }
  Result<void, LinkError> Close() override { return Refuse(); }

 private:
  Failure<LinkError> Refuse() const { return Fail(LinkError::kNoDriver, why_); }
  std::string why_;
};

}  // namespace

std::unique_ptr<PortDriver> MakeWin32Driver(const StopRequest& stop) {
  return std::make_unique<Win32Driver>(stop);
}

std::unique_ptr<PortDriver> MakeRfc2217Driver(const StopRequest&) {
  return std::make_unique<UnavailableDriver>("remote ports (rfc2217://) are not supported in this build");
}

}  // namespace vadra
