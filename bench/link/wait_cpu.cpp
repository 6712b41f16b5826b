// How much of one core an empty wait costs. Each figure is the process's CPU
// time (user + system, getrusage) over a wall-clock span of about 2 seconds.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "vadra/link/port.h"
#include "vadra/link/port_driver.h"
#include "vadra/link/stop.h"
#include "vadra/link/deadline.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double CpuMs() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void Measure(const char* what, const std::function<void()>& run) {
  const double cpu0 = CpuMs();
  const auto wall0 = SteadyClock::now();
  run();
  const double wallMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - wall0).count();
  const double cpu = CpuMs() - cpu0;
  std::printf("%-52s wall %7.1f ms  cpu %6.2f ms  %5.2f%% of one core\n", what, wallMs, cpu,
              100.0 * cpu / wallMs);
}

// The frame layer's shape: poll a non-blocking read until a deadline, each
// empty turn sleeping on the port for `turn`.
void EmptyWait(vadra::SerialPort& port, std::chrono::microseconds turn) {
  vadra::Deadline t(&port.stop());
  t.Start(20);
  uint8_t b = 0;
  while (!t.Expired()) {
    if (port.ReadAvailable(&b, 1) != 0) break;
    port.WaitPortReadable(turn);
  }
}

// The same wait with each turn sleeping until the deadline: a byte still
// ends it at once, since the sleep is on the port.
void EmptyWaitToDeadline(vadra::SerialPort& port) {
  vadra::Deadline t(&port.stop());
  t.Start(20);
  uint8_t b = 0;
  while (!t.Expired()) {
    if (port.ReadAvailable(&b, 1) != 0) break;
    const vadra::ClockReading now = vadra::ReadClock();
    const int64_t leftMs = (int64_t{t.deadline.seconds} - now.seconds) * 1000 + (t.deadline.millis - now.millis);
    port.WaitPortReadable(std::chrono::milliseconds(leftMs));
  }
}

}  // namespace

int main() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::fprintf(stderr, "cannot make a pseudo-terminal\n");
    return 1;
  }
  vadra::StopRequest stop;  // nothing requests it: every wait runs its full bound
  vadra::SerialPort port(vadra::DefaultPortDriverFactory(), stop);
  if (!port.OpenPort(::ptsname(master), 38400, 1, 8, 0)) {
    std::fprintf(stderr, "cannot open the pty: %s\n", port.LastPortError().c_str());
    return 1;
  }
  Measure("2 s empty wait, WaitPortReadable turns of 100 us",
          [&port] { EmptyWait(port, std::chrono::microseconds(100)); });
  Measure("2 s empty wait, WaitPortReadable turns of 1 ms", [&port] { EmptyWait(port, std::chrono::milliseconds(1)); });
  Measure("2 s empty wait, WaitPortReadable turns of 10 ms",
          [&port] { EmptyWait(port, std::chrono::milliseconds(10)); });
  Measure("2 s empty wait, WaitPortReadable until the deadline", [&port] { EmptyWaitToDeadline(port); });
  Measure("DelayTenths(20)", [&stop] { vadra::DelayTenths(20, &stop); });
  (void)port.ClosePort();
  ::close(master);
  return 0;
}
