#pragma once
#include <cstdint>

#include "vadra/link/stop.h"

namespace vadra {

// A clock reading in the timer's form: whole seconds and milliseconds 0..999.
struct ClockReading {
  int32_t seconds = 0;
  int16_t millis = 0;
};

// The clock every Deadline reads: monotonic by default. Tests inject their own.
using ClockFunction = ClockReading (*)();
void SetClock(ClockFunction clock);  // nullptr restores the monotonic clock
ClockReading ReadClock();

// One deadline in tenths of a second. WaitExpiry sleeps and ends early on
// the stop request the timer was given, if any.
class Deadline {
 public:
  explicit Deadline(const StopRequest* stop = nullptr) : stop_(stop) {}
  virtual ~Deadline() = default;

  int Start(uint16_t tenths);
  int Remaining(int16_t& tenths) const;
  int Expired() const;      // 1 when Remaining gives 0
  int WaitExpiry();         // sleeps until the deadline passes, then clears it
  int StartAndWait(uint16_t tenths);
  int Clear();

  ClockReading deadline{};  // 0 s, 0 ms: cleared, counts as expired

 private:
  const StopRequest* stop_ = nullptr;
};

void DelayTenths(uint16_t tenths, const StopRequest* stop = nullptr);

}  // namespace vadra
