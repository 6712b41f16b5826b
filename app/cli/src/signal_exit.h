#pragma once
// Ctrl-C (and SIGTERM, or a console's Ctrl-Break and close on Windows) stops
// every board: the handler runs `onSignal` on a thread of its own.
#include <atomic>
#include <functional>
#include <memory>

namespace vadra::cli {

class SignalExit {
 public:
  // Made before any other thread starts, so that on POSIX they all inherit
  // the blocked signals.
  SignalExit();
  ~SignalExit();
  SignalExit(const SignalExit&) = delete;
  SignalExit& operator=(const SignalExit&) = delete;

  void Start(std::function<void()> onSignal);
  // Before the boards go.
  void Stop();
  bool Interrupted() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vadra::cli
