// POSIX: the signals are blocked in every thread and taken by one waiting
// in sigwait(); SIGUSR1 ends that thread.
#include "signal_exit.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace vadra::cli {

struct SignalExit::State {
  sigset_t set;
  std::thread thread;
  std::atomic<bool> interrupted{false};
};

SignalExit::SignalExit() : state_(std::make_unique<State>()) {
  sigemptyset(&state_->set);
  sigaddset(&state_->set, SIGINT);
  sigaddset(&state_->set, SIGTERM);
  sigaddset(&state_->set, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &state_->set, nullptr);
}

SignalExit::~SignalExit() { Stop(); }

void SignalExit::Start(std::function<void()> onSignal) {
  State* s = state_.get();
  s->thread = std::thread([s, onSignal = std::move(onSignal)] {
    for (;;) {
      int sig = 0;
      if (sigwait(&s->set, &sig) != 0 || sig == SIGUSR1) return;
      s->interrupted = true;
      onSignal();
    }
  });
}

void SignalExit::Stop() {
  if (state_->thread.joinable()) {
    pthread_kill(state_->thread.native_handle(), SIGUSR1);
    state_->thread.join();
  }
}

bool SignalExit::Interrupted() const { return state_->interrupted; }

}  // namespace vadra::cli
