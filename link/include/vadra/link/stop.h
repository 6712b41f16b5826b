#pragma once
// A stop request: one per session (one board can be stopped alone), made by
// its owner and checked by every wait of the link and the protocol between
// turns, so Exit and Ctrl-C end a worker within a fraction of a second.
// Nothing is ever killed from outside.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vadra {

class StopRequest {
 public:
  StopRequest();
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  void Request();
  void Clear();
  bool Requested() const { return requested_.load(); }

  // A plain pause of the calling thread that ends early when a stop is
  // requested. False when it was cut short (or a stop already stood).
  bool PauseFor(std::chrono::microseconds d) const;
  bool PauseMs(int ms) const;

#ifdef _WIN32
  // A manual-reset event that is signalled while the request stands, for
  // waits that sleep in WaitForMultipleObjects on a port (null if the system
  // could not make one; such waits then still end within their bound).
  void* WakeEvent() const { return wakeEvent_; }
#else
  // A descriptor that polls readable while the request stands, for waits that
  // sleep in poll() on a port (-1 if the system could not make one; such waits
  // then still end within their bound).
  int WakeFd() const { return eventFd_; }
#endif

 private:
  void SignalWake();
  void ResetWake();

  std::atomic<bool> requested_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
#ifdef _WIN32
  void* wakeEvent_ = nullptr;
#else
  int eventFd_ = -1;
#endif
};

}  // namespace vadra
