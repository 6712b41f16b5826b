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
  ~TermiosDriver() override { Close(); }

  bool Open(const std::string& name, std::string& reason) override {
    device_ = ResolvePortName(name);
    if (device_.empty() || device_[0] != '/') {
      reason = "unknown port name " + name;
      return false;
    }
    UniqueFd fd(::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
      reason = OpenFailure(errno);
      return false;
    }
    if (!::isatty(fd.Get())) {
      reason = device_ + " is not a serial port";
      return false;
    }
    // The advisory lock refuses every opener that asks for it, root and this
    // process included, and the kernel drops it when the holder dies. The
    // tty's exclusive flag (TIOCEXCL) is not used: it outlives a killed
    // loader and would keep every later ordinary user out.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      reason = errno == EWOULDBLOCK ? "port " + device_ + " is in use" : OpenFailure(errno);
      return false;
    }
    pty_ = IsPty(fd.Get(), device_);
    AskLowLatency(fd.Get());
    fd_ = std::move(fd);
    lost_.clear();
    lastError_.clear();
    return true;
  }

  bool Configure(const LineSettings& s, std::string& reason) override {
    if (!Usable(reason)) return false;
    speed_t speed{};
    if (!RateCode(s.baudRate, speed)) {
      reason = "rate " + std::to_string(s.baudRate) + " is not offered by " + device_;
      return false;
    }
    if (s.dataBits < 5 || s.dataBits > 8 || s.parity > 4 || s.stopBits > 2 ||
        (s.parity >= 3 && CMSPAR == 0)) {
      reason = "character format " + std::to_string(s.dataBits) + " data bits, parity " +
               std::to_string(s.parity) + ", stop code " + std::to_string(s.stopBits) +
               " is not offered by " + device_;
      return false;
    }
    termios t{};
    if (::tcgetattr(fd_.Get(), &t) != 0) return Failed(reason, "cannot read the settings of ");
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
    if (::tcsetattr(fd_.Get(), TCSANOW, &t) != 0) return Failed(reason, "cannot set ");

    // tcsetattr succeeds when any part of the request took: read it back.
    termios got{};
    if (::tcgetattr(fd_.Get(), &got) != 0) return Failed(reason, "cannot read the settings of ");
    std::string missed;
    if (::cfgetospeed(&got) != speed || ::cfgetispeed(&got) != speed) missed = "rate";
    if ((got.c_cflag & CSTOPB) != (t.c_cflag & CSTOPB)) missed = "stop bits";
    // A pty always carries 8-bit characters without parity; that is no fault.
    if (!pty_) {
      if ((got.c_cflag & CSIZE) != (t.c_cflag & CSIZE)) missed = "data bits";
      const tcflag_t parityMask = PARENB | PARODD | CMSPAR;
      if ((got.c_cflag & parityMask) != (t.c_cflag & parityMask)) missed = "parity";
    }
    if (!missed.empty()) {
      reason = device_ + " did not take the " + missed + " setting";
      return false;
    }
    settings_ = s;
    return true;
  }

  bool Write(const uint8_t* data, size_t n, std::chrono::milliseconds bound,
             std::string& reason) override {
    if (!Usable(reason)) return false;
    if (n == 0) return true;
    const Clock::time_point until = Clock::now() + bound;
    size_t done = 0;
    while (done < n) {
      const ssize_t r = ::write(fd_.Get(), data + done, n - done);
      if (r > 0) {
        done += static_cast<size_t>(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno != EAGAIN) {
        NoteFailure(errno);
        reason = lastError_;
        return false;
      }
      // The driver's queue is full: sleep until it has room.
      const int w = WaitFd(POLLOUT, until - Clock::now());
      if (w < 0) {
        reason = "write to " + device_ + " stopped";
        return false;
      }
      if (w == 0) {
        reason = TimedOut(done, n, bound);
        return false;
      }
    }
    return Drain(until, done, n, bound, reason);
  }

  size_t Read(uint8_t* dest, size_t max) override {
    if (!fd_ || !lost_.empty() || max == 0) return 0;
    for (;;) {
      const ssize_t r = ::read(fd_.Get(), dest, max);
      if (r > 0) return static_cast<size_t>(r);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno != EAGAIN) NoteFailure(errno);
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

  bool Purge(bool input, bool output) override {
    if (!fd_) return NoPort();
    if (!input && !output) return true;
    const int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    if (::tcflush(fd_.Get(), which) != 0) {
      NoteFailure(errno);
      return false;
    }
    return true;
  }

  bool SetBreak(bool on) override {
    if (!fd_) return NoPort();
    if (::ioctl(fd_.Get(), on ? TIOCSBRK : TIOCCBRK) != 0) {
      // A pty has no break; the line just stays as it is.
      if (pty_) return true;
      NoteFailure(errno);
      return false;
    }
    return true;
  }

  bool Close() override {
    if (!fd_) return NoPort();
    if (!fd_.Reset()) {
      lastError_ = ErrnoText(errno);
      return false;
    }
    return true;
  }

  std::string LastError() const override { return lastError_; }
  bool Lost() const override { return !lost_.empty(); }

 private:
  std::string OpenFailure(int e) const {
    switch (e) {
      case ENOENT:
      case ENXIO:
      case ENODEV:
        return "no such device " + device_;
      case EBUSY:
        return "port " + device_ + " is in use";
      case EACCES:
      case EPERM:
        return "no permission to open " + device_ + " (" + ErrnoText(e) + ")";
      default:
        return "cannot open " + device_ + ": " + ErrnoText(e);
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

  bool Usable(std::string& reason) const { return detail::PortUsable(bool(fd_), device_, lost_, reason); }

  bool NoPort() {
    lastError_ = detail::NotOpenText(device_);
    return false;
  }

  bool Failed(std::string& reason, const std::string& what) {
    NoteFailure(errno);
    reason = lost_.empty() ? what + device_ + ": " + lastError_ : lost_;
    return false;
  }

  // EIO, ENXIO and ENODEV: the device went away under us (a USB adapter
  // pulled out, a pty whose other end closed). Everything fails from then on.
  void NoteFailure(int e) {
    if (e == EIO || e == ENXIO || e == ENODEV) {
      lost_ = detail::GoneText(device_, ErrnoText(e));
      lastError_ = lost_;
    } else {
      lastError_ = device_ + ": " + ErrnoText(e);
    }
  }

  std::string TimedOut(size_t done, size_t n, std::chrono::milliseconds bound) const {
    return detail::WriteTimedOutText(device_, done, n, bound);
  }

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
  bool Drain(Clock::time_point until, size_t done, size_t n, std::chrono::milliseconds bound,
             std::string& reason) {
    for (;;) {
      int queued = 0;
      if (::ioctl(fd_.Get(), TIOCOUTQ, &queued) != 0 || queued <= 0) return true;
      const Clock::time_point now = Clock::now();
      if (now >= until) {
        reason = TimedOut(done - std::min<size_t>(done, static_cast<size_t>(queued)), n, bound);
        return false;
      }
      const auto lineTime = detail::LineTime(static_cast<size_t>(queued), settings_);
      // At least 200 us, never past the bound (clamp would be undefined once
      // less than 200 us are left).
      const auto nap = std::min<std::chrono::microseconds>(
          std::max<std::chrono::microseconds>(lineTime, std::chrono::microseconds(200)),
          std::chrono::duration_cast<std::chrono::microseconds>(until - now));
      if (!stop_.PauseFor(nap)) {
        reason = "write to " + device_ + " stopped";
        return false;
      }
    }
  }

  const StopRequest& stop_;
  UniqueFd fd_;
  std::string device_;
  bool pty_ = false;
  std::string lost_;
  std::string lastError_;
  LineSettings settings_{};
};

}  // namespace

std::unique_ptr<PortDriver> MakeTermiosDriver(const StopRequest& stop) {
  return std::make_unique<TermiosDriver>(stop);
}

}  // namespace vadra
