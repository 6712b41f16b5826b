#pragma once
// An interface thread for front ends without a toolkit (the command line, the
// tests): the thread that calls Run carries out posted tasks and the one-shot
// timer, as a window's message loop would.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace vadra {

class InterfaceLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // Serves tasks and the timer until Quit; false when `limit` passed first.
  bool Run(std::chrono::milliseconds limit = std::chrono::hours(24 * 365));
  // Any thread. Tasks run in the order posted.
  void Post(std::function<void()> task);
  // Any thread. One timer: arming again replaces it; it fires once.
  void ArmTimer(std::chrono::milliseconds after, std::function<void()> tick);
  void DisarmTimer();
  bool TimerArmed() const;
  // Any thread: Run returns after the task it is running, if any.
  void Quit();
  // Run serves again after a Quit.
  void Reset();
  // Drops the tasks not yet run and disarms the timer (their target is gone).
  void Clear();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::optional<Clock::time_point> due_;
  std::function<void()> tick_;
  bool quit_ = false;
};

}  // namespace vadra
