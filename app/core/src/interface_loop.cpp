/*
 * Runs posted tasks and a one-shot timer on the thread that calls Run, until Quit or the time
 * limit. The other methods change the shared state under one mutex, and Post, ArmTimer and Quit
 * then wake Run. A Quit holds for later runs until Reset.
 */
#include "vadra/app/interface_loop.h"

namespace vadra {

bool InterfaceLoop::Run(std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  std::unique_lock lk(mu_);
  for (;;) {
    if (quit_) return true;
    if (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // Unlocked during the call, because the task may itself post, arm the timer or quit, which
      // takes this mutex.
      lk.unlock();
      task();
      lk.lock();
      continue;
    }
    const auto now = Clock::now();
    if (due_ && *due_ <= now) {
      // Disarmed before the call, so a tick can arm the timer again.
      due_.reset();
      auto tick = std::move(tick_);
      lk.unlock();
      if (tick) tick();
      lk.lock();
      continue;
    }
    // Reached only with nothing ready, so even a zero limit runs waiting tasks first.
    if (now >= end) return false;
    const auto wake = due_ ? std::min(*due_, end) : end;
    cv_.wait_until(lk, wake);
  }
}

void InterfaceLoop::Post(std::function<void()> task) {
  {
    std::lock_guard lk(mu_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_all();
}

void InterfaceLoop::ArmTimer(std::chrono::milliseconds after, std::function<void()> tick) {
  {
    std::lock_guard lk(mu_);
    due_ = Clock::now() + after;
    tick_ = std::move(tick);
  }
  cv_.notify_all();
}

void InterfaceLoop::DisarmTimer() {
  std::lock_guard lk(mu_);
  due_.reset();
  tick_ = nullptr;
}

bool InterfaceLoop::TimerArmed() const {
  std::lock_guard lk(mu_);
  return due_.has_value();
}

void InterfaceLoop::Quit() {
  {
    std::lock_guard lk(mu_);
    quit_ = true;
  }
  cv_.notify_all();
}

void InterfaceLoop::Reset() {
  std::lock_guard lk(mu_);
  quit_ = false;
}

void InterfaceLoop::Clear() {
  std::lock_guard lk(mu_);
  tasks_.clear();
  due_.reset();
  tick_ = nullptr;
}

}  // namespace vadra
