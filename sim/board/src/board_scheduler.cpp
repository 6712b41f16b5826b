#include "board_scheduler.h"

#include <utility>

namespace vadra::sim {

void BoardScheduler::Start(Jobs jobs, const std::function<void()>& starting) {
  std::lock_guard<std::mutex> lock(mu_);
  if (thread_.joinable()) return;
  stop_ = false;
  jobs_ = std::move(jobs);
  starting();
  thread_ = std::thread([this] { Run(); });
}

void BoardScheduler::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BoardScheduler::Run() {
  Received ev;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) return;
    }
    if (jobs_.executedTurn()) continue;
    if (!port_.Receive(ev, kReceiveTurn)) continue;
    std::unique_lock<std::mutex> lock(mu_);
    if (stop_) return;
    lock_ = &lock;
    jobs_.handle(ev);
    lock_ = nullptr;
  }
}

bool BoardScheduler::Wait(std::chrono::microseconds d) {
  if (lock_ == nullptr) return true;
  return !cv_.wait_for(*lock_, d, [this] { return stop_; });
}

void BoardScheduler::DrainWait(const UartFormat& f, size_t characters) {
  const unsigned bits = 1u + f.dataBits + (f.parity == Parity::None ? 0u : 1u) + f.stopBits;
  const auto us = std::chrono::microseconds(characters * bits * 1000000ull / (f.baud ? f.baud : 9600) + 500);
  Wait(us);
}

bool BoardScheduler::ReceiveUnlocked(Received& ev, std::chrono::microseconds wait) {
  lock_->unlock();
  const bool got = port_.Receive(ev, wait);
  lock_->lock();
  return got;
}

}  // namespace vadra::sim
