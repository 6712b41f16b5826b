#pragma once
// The board's thread and its time: the lock that guards the board's state,
// the loop that gives an executed monitor its turn or handles what the line
// brings, sleeps that leave the state unlocked, and how long characters take
// on the line.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

#include "vadra/sim/uart.h"

namespace vadra::sim {

class BoardScheduler {
 public:
  // What the thread does in each turn.
  struct Jobs {
    std::function<bool()> executedTurn;               // false: no monitor runs as code
    std::function<void(const Received&)> handle;      // called with the state locked
  };

  // How long the thread waits on the line in one turn.
  static constexpr std::chrono::milliseconds kReceiveTurn{20};

  explicit BoardScheduler(BoardPort& port) : port_(port) {}
  ~BoardScheduler() { Stop(); }
  BoardScheduler(const BoardScheduler&) = delete;
  BoardScheduler& operator=(const BoardScheduler&) = delete;

  // Starts the thread unless it runs; `starting` is called just before, with
  // the state locked.
  void Start(Jobs jobs, const std::function<void()>& starting);
  void Stop();  // returns when the thread has ended

  std::mutex& StateLock() const { return mu_; }
  bool Stopping() const { return stop_; }  // with the state locked
  // The thread is handling an event, so its sleeps can leave the state unlocked.
  bool Handling() const { return lock_ != nullptr; }

  // Sleeps with the state unlocked; false when the board is being stopped.
  bool Wait(std::chrono::microseconds d);
  // A UART changes its rate or format only after its transmitter is empty:
  // waits for `characters` to leave at `format`.
  void DrainWait(const UartFormat& format, size_t characters);
  // While handling: receives from the line with the state unlocked.
  bool ReceiveUnlocked(Received& ev, std::chrono::microseconds wait);

 private:
  void Run();

  BoardPort& port_;
  Jobs jobs_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::unique_lock<std::mutex>* lock_ = nullptr;  // held by the board's thread while it handles an event
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vadra::sim
