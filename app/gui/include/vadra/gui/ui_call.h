#pragma once
// Runs window changes on the interface thread and waits for them, so a worker
// never goes on to its next step before its last change has been painted.
//
// From the interface thread the change runs directly (a blocking queued call
// to one's own thread never returns). From a worker it is queued to the
// interface thread and the worker waits for it; once the windows are closing
// (Close) queued changes are dropped and waiting workers are released, so a
// worker can always run to its end while the interface thread shuts down.
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace vadra {

class UiCall {
 public:
  // `context` lives on the interface thread; changes run in its thread.
  explicit UiCall(QObject* context);
  ~UiCall();

  UiCall(const UiCall&) = delete;
  UiCall& operator=(const UiCall&) = delete;

  // Runs `change` on the interface thread and returns after it ran, or at
  // once (without running it) when the windows are closing.
  void Run(const std::function<void()>& change);

  // Drops changes still to come and releases the workers waiting on one.
  // Interface thread only.
  void Close();
  bool Closed() const;

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
  };
  QPointer<QObject> context_;
  std::shared_ptr<State> state_;
};

}  // namespace vadra
