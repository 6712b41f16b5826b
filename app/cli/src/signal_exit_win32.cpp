// Windows: the console calls its control handler on a thread of its own for
// Ctrl-C, Ctrl-Break and the closing of the console window.
#include <windows.h>

#include <mutex>

#include "signal_exit.h"

namespace vadra::cli {

struct SignalExit::State {
  std::mutex mutex;
  std::function<void()> onSignal;
  std::atomic<bool> interrupted{false};
};

namespace {

// One handler for the process: the console knows only plain functions.
SignalExit::State* handlerState = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  SignalExit::State* s = handlerState;
  if (s == nullptr) return FALSE;
  std::lock_guard lock(s->mutex);
  s->interrupted = true;
  if (s->onSignal) s->onSignal();
  return TRUE;
}

}  // namespace

SignalExit::SignalExit() : state_(std::make_unique<State>()) {}

SignalExit::~SignalExit() { Stop(); }

void SignalExit::Start(std::function<void()> onSignal) {
  {
    std::lock_guard lock(state_->mutex);
    state_->onSignal = std::move(onSignal);
  }
  handlerState = state_.get();
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void SignalExit::Stop() {
  ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  std::lock_guard lock(state_->mutex);  // a handler running now finishes first
  state_->onSignal = nullptr;
}

bool SignalExit::Interrupted() const { return state_->interrupted; }

}  // namespace vadra::cli
