// The POSIX driver: real ttys, USB serial adapters and pseudo-terminals.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "driver_texts.h"
#include "vadra/base/unique_fd.h"
#include "vadra/link/port_driver.h"
#include "vadra/link/port_names.h"
#include "vadra/link/stop.h"

namespace vadra {
namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(int e) { return std::strerror(e); }

struct Rate {
  int32_t bps;
  speed_t code;
};

constexpr Rate kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},
#ifdef B460800
    {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
    {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
#endif
};

bool RateCode(int32_t bps, speed_t& code) {
  for (const Rate& r : kRates) {
    if (r.bps == bps) {
      code = r.code;
      return true;
    }
  }
  return false;
}

tcflag_t SizeFlag(uint16_t dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

#ifndef CMSPAR
#define CMSPAR 0
#endif

// Parity codes 0 none, 1 odd, 2 even, 3 mark, 4 space.
tcflag_t ParityFlags(uint16_t parity) {
  switch (parity) {
    case 1: return PARENB | PARODD;
    case 2: return PARENB;
    case 3: return PARENB | CMSPAR | PARODD;
    case 4: return PARENB | CMSPAR;
    default: return 0;
  }
}

timespec ToTimespec(std::chrono::nanoseconds d) {
  if (d.count() < 0) d = std::chrono::nanoseconds(0);
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
  return timespec{static_cast<time_t>(s.count()), static_cast<long>((d - s).count())};
}

// A Unix98 pty slave (majors 136 to 143) or anything under /dev/pts.
bool IsPty(int fd, const std::string& path) {
  if (path.starts_with("/dev/pts/")) return true;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;
}

class TermiosDriver final : public PortDriver {
 public:
  explicit TermiosDriver(const StopRequest& stop) : stop_(stop) {}
  ~TermiosDriver() override { (void)Close(); }

  Result<void, LinkError> Open(const std::string& name) override {
    device_ = ResolvePortName(name);
    if (device_.empty() || device_[0] != '/') return Fail(LinkError::kUnknownPortName, "unknown port name " + name);
    UniqueFd fd(::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return OpenFailure(errno);
    if (!::isatty(fd.Get())) return Fail(LinkError::kNotSerialPort, device_ + " is not a serial port");
    // The advisory lock refuses every opener that asks for it, root and this
    // process included, and the kernel drops it when the holder dies. The
    // tty's exclusive flag (TIOCEXCL) is not used: it outlives a killed
    // loader and would keep every later ordinary user out.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      return errno == EWOULDBLOCK ? Fail(LinkError::kInUse, "port " + device_ + " is in use") : OpenFailure(errno);
    }
    pty_ = IsPty(fd.Get(), device_);
    AskLowLatency(fd.Get());
    fd_ = std::move(fd);
    lost_.clear();
    return {};
  }

  Result<void, LinkError> Configure(const LineSettings& s) override {
    if (auto usable = Usable(); !usable) return usable;
    speed_t speed{};
    if (!RateCode(s.baudRate, speed)) {
      return Fail(LinkError::kSettingRefused, "rate " + std::to_string(s.baudRate) + " is not offered by " + device_);
    }
    if (s.dataBits < 5 || s.dataBits > 8 || s.parity > 4 || s.stopBits > 2 ||
        (s.parity >= 3 && CMSPAR == 0)) {
      return Fail(LinkError::kSettingRefused, "character format " + std::to_string(s.dataBits) +
                                                  " data bits, parity " + std::to_string(s.parity) + ", stop code " +
                                                  std::to_string(s.stopBits) + " is not offered by " + device_);
    }
    termios t{};
    if (::tcgetattr(fd_.Get(), &t) != 0) return Failed("cannot read the settings of ");
    // Raw binary line: no echo, no line editing, no translation of CR/LF, no
    // software flow control (XON and XOFF characters disabled), no signals.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    // 1.5 stop bits exist only for 5-bit characters on a few UARTs; 2 is the
    // nearest termios has.
    t.c_cflag |= CLOCAL | CREAD | SizeFlag(s.dataBits) | ParityFlags(s.parity) |
                 (s.stopBits != 0 ? CSTOPB : 0);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    t.c_cc[VSTART] = _POSIX_VDISABLE;
    t.c_cc[VSTOP] = _POSIX_VDISABLE;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    if (::tcsetattr(fd_.Get(), TCSANOW, &t) != 0) return Failed("cannot set ");

    // tcsetattr succeeds when any part of the request took: read it back.
    termios got{};
    if (::tcgetattr(fd_.Get(), &got) != 0) return Failed("cannot read the settings of ");
    std::string missed;
    if (::cfgetospeed(&got) != speed || ::cfgetispeed(&got) != speed) missed = "rate";
    if ((got.c_cflag & CSTOPB) != (t.c_cflag & CSTOPB)) missed = "stop bits";
    // A pty always carries 8-bit characters without parity; that is no fault.
    if (!pty_) {
      if ((got.c_cflag & CSIZE) != (t.c_cflag & CSIZE)) missed = "data bits";
      const tcflag_t parityMask = PARENB | PARODD | CMSPAR;
      if ((got.c_cflag & parityMask) != (t.c_cflag & parityMask)) missed = "parity";
    }
    if (!missed.empty()) return Fail(LinkError::kSettingRefused, device_ + " did not take the " + missed + " setting");
    settings_ = s;
    return {};
  }

  Result<void, LinkError> Write(const uint8_t* data, size_t n, std::chrono::milliseconds bound) override {
    if (auto usable = Usable(); !usable) return usable;
    if (n == 0) return {};
    const Clock::time_point until = Clock::now() + bound;
    size_t done = 0;
    while (done < n) {
      const ssize_t r = ::write(fd_.Get(), data + done, n - done);
      if (r > 0) {
        done += static_cast<size_t>(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno != EAGAIN) return NoteFailure(errno, LinkError::kWriteFailed);
      // The driver's queue is full: sleep until it has room.
      const int w = WaitFd(POLLOUT, until - Clock::now());
      if (w < 0) return Stopped();
      if (w == 0) return TimedOut(done, n, bound);
    }
    return Drain(until, done, n, bound);
  }

  size_t Read(uint8_t* dest, size_t max) override {
    if (!fd_ || !lost_.empty() || max == 0) return 0;
    for (;;) {
      const ssize_t r = ::read(fd_.Get(), dest, max);
      if (r > 0) return static_cast<size_t>(r);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno != EAGAIN) NoteFailure(errno, LinkError::kIoFailed);  // a loss shows in Lost()
      return 0;
    }
  }

  bool WaitReadable(std::chrono::microseconds bound) override {
    const Clock::time_point until = Clock::now() + bound;
    if (fd_ && lost_.empty()) {
      const int w = WaitFd(POLLIN, bound);
      if (w > 0) return true;
      if (w < 0) return false;  // a stop request
    }
    // Hung up or gone: poll() would report that at once, every time, and a
    // caller's loop would spin. Sleep out the bound instead.
    stop_.PauseFor(std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now()));
    return false;
  }

  Result<void, LinkError> Purge(bool input, bool output) override {
    if (!fd_) return NoPort();
    if (!input && !output) return {};
    const int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    if (::tcflush(fd_.Get(), which) != 0) return NoteFailure(errno, LinkError::kIoFailed);
    return {};
  }

  Result<void, LinkError> SetBreak(bool on) override {
    if (!fd_) return NoPort();
    if (::ioctl(fd_.Get(), on ? TIOCSBRK : TIOCCBRK) != 0) {
      // A pty has no break; the line just stays as it is.
      if (pty_) return {};
      return NoteFailure(errno, LinkError::kIoFailed);
    }
    return {};
  }

  Result<void, LinkError> Close() override {
    if (!fd_) return NoPort();
    if (!fd_.Reset()) return Fail(LinkError::kIoFailed, ErrnoText(errno));
    return {};
  }

  bool Lost() const override { return !lost_.empty(); }
  std::string LossReason() const override { return lost_; }

 private:
  Failure<LinkError> OpenFailure(int e) const {
    switch (e) {
      case ENOENT:
      case ENXIO:
      case ENODEV:
        return Fail(LinkError::kNoSuchDevice, "no such device " + device_);
      case EBUSY:
        return Fail(LinkError::kInUse, "port " + device_ + " is in use");
      case EACCES:
      case EPERM:
        return Fail(LinkError::kPermissionDenied, "no permission to open " + device_ + " (" + ErrnoText(e) + ")");
      default:
        return Fail(LinkError::kOpenFailed, "cannot open " + device_ + ": " + ErrnoText(e));
    }
  }

  // Best effort: USB adapters otherwise hold received bytes for up to 16 ms,
  // which would add to every acknowledgement wait. Drivers without the flag
  // (ptys, most USB chips' drivers before 4.x) refuse; that is fine.
  static void AskLowLatency(int fd) {
#if defined(__linux__) && defined(TIOCGSERIAL) && defined(ASYNC_LOW_LATENCY)
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) == 0 && !(ss.flags & ASYNC_LOW_LATENCY)) {
      ss.flags |= ASYNC_LOW_LATENCY;
      ::ioctl(fd, TIOCSSERIAL, &ss);
    }
#else
    (void)fd;
#endif
  }

  Result<void, LinkError> Usable() const { return detail::PortUsable(bool(fd_), device_, lost_); }

  Failure<LinkError> NoPort() const { return Fail(LinkError::kNotOpen, detail::NotOpenText(device_)); }

  // A failed settings call (errno still its): "WHAT DEVICE: DEVICE: WHY", or the loss.
  Failure<LinkError> Failed(const std::string& what) {
    Failure<LinkError> failure = NoteFailure(errno, LinkError::kIoFailed);
    if (lost_.empty()) failure.reason = what + device_ + ": " + failure.reason;
    return failure;
  }

  // EIO, ENXIO and ENODEV: the device went away under us (a USB adapter
  // pulled out, a pty whose other end closed). Everything fails from then on.
  // Any other error fails as `code`.
  Failure<LinkError> NoteFailure(int e, LinkError code) {
    if (e == EIO || e == ENXIO || e == ENODEV) {
      lost_ = detail::GoneText(device_, ErrnoText(e));
      return Fail(LinkError::kLineLost, lost_);
    }
    return Fail(code, device_ + ": " + ErrnoText(e));
  }

  Failure<LinkError> TimedOut(size_t done, size_t n, std::chrono::milliseconds bound) const {
    return Fail(LinkError::kTimedOut, detail::WriteTimedOutText(device_, done, n, bound));
  }

  Failure<LinkError> Stopped() const { return Fail(LinkError::kStopped, "write to " + device_ + " stopped"); }

  // 1 when `events` came, 0 on time-out, -1 on a stop request. A hang-up
  // counts as a time-out after sleeping out the rest of the bound.
  int WaitFd(short events, Clock::duration left) {
    const Clock::time_point until = Clock::now() + left;
    for (;;) {
      if (stop_.Requested()) return -1;
      pollfd fds[2] = {{fd_.Get(), events, 0}, {stop_.WakeFd(), POLLIN, 0}};
      const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
      const timespec ts = ToTimespec(until - Clock::now());
      const int r = ::ppoll(fds, count, &ts, nullptr);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return 0;
      if (r == 0) return 0;
      if (count == 2 && (fds[1].revents & POLLIN)) return -1;
      const short re = fds[0].revents;
      if (re & (POLLERR | POLLHUP | POLLNVAL)) {
        // A hung-up tty reports POLLIN too; believe it only for real bytes.
        int queued = 0;
        if ((events & POLLIN) && ::ioctl(fd_.Get(), FIONREAD, &queued) == 0 && queued > 0) return 1;
        if (events & POLLOUT) return 1;  // the write then reports the error
        if (!stop_.PauseFor(std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now())))
          return -1;
        return 0;
      }
      if (re & events) return 1;
    }
  }

  // The bytes are in the driver; wait, within the same bound, until the
  // transmitter has sent them, so a following rate change or purge cannot
  // cut them off.
  Result<void, LinkError> Drain(Clock::time_point until, size_t done, size_t n, std::chrono::milliseconds bound) {
    for (;;) {
      int queued = 0;
      if (::ioctl(fd_.Get(), TIOCOUTQ, &queued) != 0 || queued <= 0) return {};
      const Clock::time_point now = Clock::now();
      if (now >= until) return TimedOut(done - std::min<size_t>(done, static_cast<size_t>(queued)), n, bound);
      const auto lineTime = detail::LineTime(static_cast<size_t>(queued), settings_);
      // At least 200 us, never past the bound (clamp would be undefined once
      // less than 200 us are left).
      const auto nap = std::min<std::chrono::microseconds>(
          std::max<std::chrono::microseconds>(lineTime, std::chrono::microseconds(200)),
          std::chrono::duration_cast<std::chrono::microseconds>(until - now));
      if (!stop_.PauseFor(nap)) return Stopped();
    }
  }

  const StopRequest& stop_;
  UniqueFd fd_;
  std::string device_;
  bool pty_ = false;
  std::string lost_;
  LineSettings settings_{};
};

}  // namespace

std::unique_ptr<PortDriver> MakeTermiosDriver(const StopRequest& stop) {
  return std::make_unique<TermiosDriver>(stop);
}

}  // namespace vadra
