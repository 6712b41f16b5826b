/*
 * Keeps one stop flag and wakes two kinds of sleeper when it is set: PauseFor callers through a
 * condition variable, and threads waiting on a descriptor or event through the wake object.
 * Request sets the flag before either wake-up, so a woken thread finds it set. It stays set until
 * Clear, and pauses begun meanwhile return at once.
 */
#include "vadra/link/stop.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/eventfd.h>
#include <unistd.h>
#endif

#include <cstdint>

namespace vadra {

#ifdef _WIN32

StopRequest::StopRequest() : wakeEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

StopRequest::~StopRequest() {
  if (wakeEvent_ != nullptr) ::CloseHandle(wakeEvent_);
}

void StopRequest::SignalWake() {
  if (wakeEvent_ != nullptr) ::SetEvent(wakeEvent_);
}

void StopRequest::ResetWake() {
  if (wakeEvent_ != nullptr) ::ResetEvent(wakeEvent_);
}

#else

StopRequest::StopRequest() : eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

StopRequest::~StopRequest() {
  if (eventFd_ >= 0) ::close(eventFd_);
}

void StopRequest::SignalWake() {
  if (eventFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(eventFd_, &one, sizeof one);
  }
}

void StopRequest::ResetWake() {
  if (eventFd_ >= 0) {
    uint64_t count = 0;
    // One read zeroes the whole count, however many requests raised it.
    [[maybe_unused]] ssize_t r = ::read(eventFd_, &count, sizeof count);
  }
}

#endif

void StopRequest::Request() {
  {
    // Storing under the mutex keeps a PauseFor caller from testing the flag, missing the
    // notification and sleeping out its whole time.
    std::lock_guard lock(mutex_);
    requested_.store(true);
  }
  wake_.notify_all();
  SignalWake();
}

void StopRequest::Clear() {
  {
    std::lock_guard lock(mutex_);
    requested_.store(false);
  }
  ResetWake();
}

bool StopRequest::PauseFor(std::chrono::microseconds d) const {
  std::unique_lock lock(mutex_);
  if (d.count() <= 0) return !requested_.load();
  return !wake_.wait_for(lock, d, [&] { return requested_.load(); });
}

bool StopRequest::PauseMs(int ms) const { return PauseFor(std::chrono::milliseconds(ms > 0 ? ms : 0)); }

}  // namespace vadra
