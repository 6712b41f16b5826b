#include "pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vadra::sim {

PtyPort::PtyPort() {
  const int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0) {
    problem_ = std::string("posix_openpt: ") + std::strerror(errno);
    return;
  }
  char name[128];
  if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
    problem_ = std::string("pty set-up: ") + std::strerror(errno);
    ::close(m);
    return;
  }
  const int s = ::open(name, O_RDWR | O_NOCTTY);
  if (s < 0) {
    problem_ = std::string("open ") + name + ": " + std::strerror(errno);
    ::close(m);
    return;
  }
  // Raw from the start: an echoing slave would hand the board its own replies.
  termios t{};
  if (tcgetattr(s, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(s, TCSANOW, &t);
  }
  fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
  master_ = m;
  slave_ = s;
  slavePath_ = name;
}

PtyPort::~PtyPort() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void PtyPort::Trace(const char* dir, const uint8_t* data, size_t n) const {
  if (!trace_ || n == 0) return;
  std::string line = dir;
  char hex[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", data[i]);
    line += hex;
  }
  trace_(line);
}

std::chrono::nanoseconds PtyPort::CharacterTime() const {
  const uint32_t bits = 1u + format_.dataBits + (format_.parity != Parity::None ? 1u : 0u) + format_.stopBits;
  return std::chrono::nanoseconds(int64_t{bits} * 1'000'000'000 / std::max<uint32_t>(format_.baud, 1));
}

void PtyPort::Send(const uint8_t* data, size_t n) {
  Trace("->", data, n);
  if (!paced_) {
    WriteAll(data, n);
    return;
  }
  // Each character leaves when the transmitter has shifted out the one before.
  for (size_t i = 0; i < n; ++i) {
    const auto now = std::chrono::steady_clock::now();
    txFree_ = std::max(txFree_, now) + CharacterTime();
    std::this_thread::sleep_until(txFree_);
    WriteAll(data + i, 1);
  }
}

void PtyPort::WriteAll(const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n && master_ >= 0) {
    const ssize_t w = ::write(master_, data + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd p{master_, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    return;  // the line is gone; the board's reply is lost as on a cut cable
  }
}

bool PtyPort::Receive(Received& out, std::chrono::microseconds wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + wait;
  if (next_ == have_) {
    next_ = have_ = 0;
    pollfd p{master_, POLLIN, 0};
    const int ms = static_cast<int>((wait.count() + 999) / 1000);
    if (::poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN)) return false;
    // Paced, a few characters at a time: the rest wait in the pty, where the
    // peer's drain sees them as not yet sent.
    const ssize_t r = ::read(master_, buffer_, paced_ ? 16 : sizeof buffer_);
    if (r <= 0) return false;
    have_ = static_cast<size_t>(r);
    Trace("<-", buffer_, have_);
    if (paced_) rxDue_ = std::max(rxDue_, Clock::now());
  }
  if (paced_) {
    // A character is there once its last stop bit has arrived.
    const Clock::time_point due = rxDue_ + CharacterTime();
    if (due > until) {
      std::this_thread::sleep_until(until);
      return false;
    }
    std::this_thread::sleep_until(due);
    rxDue_ = due;
  }
  out = Received{};
  out.value = buffer_[next_++];
  return true;
}

void PtyPort::PurgeInput() {
  next_ = have_ = 0;
  rxDue_ = {};
  uint8_t scrap[256];
  while (::read(master_, scrap, sizeof scrap) > 0) {
  }
}

}  // namespace vadra::sim
