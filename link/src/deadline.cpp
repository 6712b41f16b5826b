#include "vadra/link/deadline.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace vadra {
namespace {

// Monotonic, so setting the time of day during a wait neither lengthens nor
// shortens it. Seconds since boot fit the 32-bit field for 68 years.
ClockReading MonotonicClock() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return {static_cast<int32_t>(ts.tv_sec), static_cast<int16_t>(ts.tv_nsec / 1000000)};
}

std::atomic<ClockFunction> activeClock{&MonotonicClock};

}  // namespace

void SetClock(ClockFunction clock) { activeClock.store(clock ? clock : &MonotonicClock); }

ClockReading ReadClock() { return activeClock.load()(); }

int Deadline::Start(uint16_t tenths) {
  const ClockReading now = ReadClock();
  deadline.seconds = now.seconds + tenths / 10;
  int ms = now.millis + (tenths % 10) * 100;
  if (ms >= 1000) {
    ms -= 1000;
    deadline.seconds += 1;
  }
  deadline.millis = static_cast<int16_t>(ms);
  return 0;
}

int Deadline::Remaining(int16_t& tenths) const {
  const ClockReading now = ReadClock();
  const int64_t ds = deadline.seconds, dm = deadline.millis;
  const int64_t s = now.seconds, m = now.millis;
  int64_t r = 0;
  // C++ division truncates toward zero, as the rounding rule needs: a negative
  // millisecond difference across a second boundary takes tenths off.
  if (ds > s) {
    r = 10 * (ds - s) + (dm - m + 100) / 100;
  } else if (ds == s && dm > m) {
    r = (dm - m + 100) / 100;
  }
  tenths = static_cast<int16_t>(std::clamp<int64_t>(r, INT16_MIN, INT16_MAX));
  return 0;
}

int Deadline::Expired() const {
  int16_t left = 0;
  Remaining(left);
  return left == 0 ? 1 : 0;
}

int Deadline::WaitExpiry() {
  for (;;) {
    const ClockReading now = ReadClock();
    const bool passed = now.seconds == deadline.seconds ? now.millis >= deadline.millis
                                                        : now.seconds > deadline.seconds;
    if (passed) break;
    const int64_t leftMs = (static_cast<int64_t>(deadline.seconds) - now.seconds) * 1000 +
                           (deadline.millis - now.millis);
    // A reading truncates to the millisecond, so Start may have run up to 1 ms
    // after its reading; one more millisecond keeps a delay from being short.
    const auto nap = std::chrono::milliseconds(std::max<int64_t>(leftMs, 0) + 1);
    if (!stop_) {
      std::this_thread::sleep_for(nap);
    } else if (!stop_->PauseFor(nap)) {
      break;
    }
  }
  Clear();
  return 0;
}

int Deadline::StartAndWait(uint16_t tenths) {
  Start(tenths);
  return WaitExpiry();
}

int Deadline::Clear() {
  deadline = ClockReading{};
  return 0;
}

void DelayTenths(uint16_t tenths, const StopRequest* stop) {
  Deadline timer(stop);
  timer.StartAndWait(tenths);
}

}  // namespace vadra
