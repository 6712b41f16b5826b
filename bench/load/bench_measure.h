#pragma once
// What the load benchmarks measure with: the calling thread's CPU time and
// one character's time on the line.
#include <time.h>

#include "vadra/sim/uart.h"

namespace vadra::bench {

inline double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Start, data, parity and stop bits at the format's rate.
inline double CharacterSeconds(const sim::UartFormat& f) {
  const int bits = 1 + f.dataBits + (f.parity == sim::Parity::None ? 0 : 1) + f.stopBits;
  return double(bits) / double(f.baud);
}

}  // namespace vadra::bench
