#include "vadra/link/stop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vadra {

StopRequest::StopRequest() : eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

StopRequest::~StopRequest() {
  if (eventFd_ >= 0) ::close(eventFd_);
}

void StopRequest::Request() {
  {
    std::lock_guard lock(mutex_);
    requested_.store(true);
  }
  wake_.notify_all();
  if (eventFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(eventFd_, &one, sizeof one);
  }
}

void StopRequest::Clear() {
  {
    std::lock_guard lock(mutex_);
    requested_.store(false);
  }
  if (eventFd_ >= 0) {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t r = ::read(eventFd_, &count, sizeof count);
  }
}

bool StopRequest::PauseFor(std::chrono::microseconds d) const {
  std::unique_lock lock(mutex_);
  if (d.count() <= 0) return !requested_.load();
  return !wake_.wait_for(lock, d, [&] { return requested_.load(); });
}

bool StopRequest::PauseMs(int ms) const { return PauseFor(std::chrono::milliseconds(ms > 0 ? ms : 0)); }

}  // namespace vadra
