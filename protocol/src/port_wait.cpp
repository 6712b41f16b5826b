#include "port_wait.h"

#include <algorithm>


namespace vadra {

namespace {
// A single sleep is cut into slices of at most this, so a driver whose wait
// does not see the stop request still lets the caller notice it soon.
constexpr std::chrono::microseconds kMaxSlice{50'000};
// Floor of one sleep: a deadline a fraction of a millisecond away must still
// sleep rather than spin through a few turns.
constexpr std::chrono::microseconds kMinSlice{100};
}  // namespace

std::chrono::microseconds TimeLeft(const Deadline& timer) {
  const ClockReading now = ReadClock();
  const int64_t left = (int64_t{timer.deadline.seconds} - now.seconds) * 1000 +
                       (int64_t{timer.deadline.millis} - now.millis);
  return std::chrono::microseconds(std::max<int64_t>(left, 0) * 1000);
}

void SleepOnPortUntil(SerialIO& link, const Deadline& timer) {
  const auto bound = std::clamp(TimeLeft(timer), kMinSlice, kMaxSlice);
  link.port.WaitPortReadable(bound);
}

bool WaitIsOver(SerialIO& link, const Deadline& timer) {
  return timer.Expired() || link.stop().Requested() || link.port.LineLost();
}

}  // namespace vadra
