#include "vadra/link/stop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vadra {
namespace {

struct StopState {
  std::atomic<bool> requested{false};
  std::mutex mutex;
  std::condition_variable wake;
  // Readable while the request stands: lets poll() on a port wake at once.
  int eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

  ~StopState() {
    if (eventFd >= 0) ::close(eventFd);
  }
};

StopState& State() {
  static StopState state;
  return state;
}

}  // namespace

void RequestStop() {
  StopState& s = State();
  {
    std::lock_guard lock(s.mutex);
    s.requested.store(true);
  }
  s.wake.notify_all();
  if (s.eventFd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(s.eventFd, &one, sizeof one);
  }
}

void ClearStop() {
  StopState& s = State();
  {
    std::lock_guard lock(s.mutex);
    s.requested.store(false);
  }
  if (s.eventFd >= 0) {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t r = ::read(s.eventFd, &count, sizeof count);
  }
}

bool StopRequested() { return State().requested.load(); }

bool PauseFor(std::chrono::microseconds d) {
  StopState& s = State();
  std::unique_lock lock(s.mutex);
  if (d.count() <= 0) return !s.requested.load();
  return !s.wake.wait_for(lock, d, [&] { return s.requested.load(); });
}

bool PauseMs(int ms) { return PauseFor(std::chrono::milliseconds(ms > 0 ? ms : 0)); }

int StopWakeFd() { return State().eventFd; }

}  // namespace vadra
