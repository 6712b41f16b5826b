#include "vadra/gui/ui_call.h"

#include <QMetaObject>
#include <QThread>

namespace vadra {

UiCall::UiCall(QObject* context) : context_(context), state_(std::make_shared<State>()) {}

UiCall::~UiCall() { Close(); }

void UiCall::Run(const std::function<void()>& change) {
  QObject* ctx = context_.data();
  if (!ctx) return;
  if (QThread::currentThread() == ctx->thread()) {
    if (!Closed()) change();
    return;
  }
  // The queued functor holds the shared state and its own done flag, so it
  // stays safe to run (or to drop) after the worker stopped waiting.
  auto state = state_;
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard lock(state->m);
    if (state->closed) return;
  }
  const bool queued = QMetaObject::invokeMethod(
      ctx,
      [state, done, change] {
        bool closed;
        {
          std::lock_guard lock(state->m);
          closed = state->closed;
        }
        if (!closed) change();
        {
          std::lock_guard lock(state->m);
          *done = true;
        }
        state->cv.notify_all();
      },
      Qt::QueuedConnection);
  if (!queued) return;
  std::unique_lock lock(state->m);
  state->cv.wait(lock, [&] { return *done || state->closed; });
}

void UiCall::Close() {
  {
    std::lock_guard lock(state_->m);
    state_->closed = true;
  }
  state_->cv.notify_all();
}

bool UiCall::Closed() const {
  std::lock_guard lock(state_->m);
  return state_->closed;
}

}  // namespace vadra
