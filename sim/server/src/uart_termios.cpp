// Preloaded into a program that drives a pty as if it were a serial port (a
// Windows loader under Wine, in the tests): the pty then keeps the character
// format it is set to, as a UART's driver does. Linux forces every pty to 8
// data bits without parity (and refuses some changes of the size once it has
// forced it), so without this a set-and-read-back of the data bits or the
// parity could never agree. The kernel is handed what a pty carries anyway,
// 8 bits without parity, and the format asked for is kept and read back.
// Only ptys are touched; rate and stop bits are the kernel's own.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <array>
#include <atomic>

namespace {

constexpr tcflag_t kFormat = CSIZE | PARENB | PARODD | CMSPAR;
constexpr int kMaxFd = 4096;

// The format last set per descriptor; 0 means none was set through us.
std::array<std::atomic<tcflag_t>, kMaxFd> kept{};

bool IsPty(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int tcsetattr(int fd, int action, const struct termios* t) {
  static const auto real = Next<int (*)(int, int, const struct termios*)>("tcsetattr");
  if (t == nullptr || fd < 0 || fd >= kMaxFd || !IsPty(fd)) return real(fd, action, t);
  struct termios carried = *t;
  carried.c_cflag = (carried.c_cflag & ~kFormat) | CS8;
  const int r = real(fd, action, &carried);
  if (r == 0) kept[fd] = (t->c_cflag & kFormat) | CREAD;
  return r;
}

extern "C" int tcgetattr(int fd, struct termios* t) {
  static const auto real = Next<int (*)(int, struct termios*)>("tcgetattr");
  const int r = real(fd, t);
  if (r == 0 && fd >= 0 && fd < kMaxFd) {
    const tcflag_t format = kept[fd];
    if (format != 0 && IsPty(fd)) t->c_cflag = (t->c_cflag & ~kFormat) | (format & kFormat);
  }
  return r;
}
