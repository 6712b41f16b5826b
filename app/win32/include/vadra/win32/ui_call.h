#pragma once
// Runs window changes on the window thread and waits for them, so a worker
// never goes on to its next step before its last change has been painted.
//
// From the window thread the change runs directly. From a worker it is
// queued to a hidden message window of the window thread (any message loop
// there serves it, a file dialog's or a message box's too) and the worker
// waits for it; once the windows are closing (Close), queued changes are
// dropped and waiting workers are released, so a worker can always run to
// its end while the window thread shuts down. The window thread itself never
// waits on a worker here.
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vadra::win32 {

class UiCall {
 public:
  // On the window thread: the calls are served there.
  UiCall();
  ~UiCall();  // Close(), then the message window goes
  UiCall(const UiCall&) = delete;
  UiCall& operator=(const UiCall&) = delete;

  // Runs `change` on the window thread and returns after it ran, or at once
  // (without running it) when the windows are closing.
  void Run(const std::function<void()>& change);
  // Queues `task` for the window thread without waiting (dropped once
  // closing). Any thread.
  void Post(std::function<void()> task);

  // Drops changes still to come and releases the workers waiting on one.
  // Window thread only.
  void Close();
  bool Closed() const;
  bool OnWindowThread() const { return ::GetCurrentThreadId() == thread_; }

 private:
  struct Task {
    std::function<void()> change;
    std::shared_ptr<bool> done;  // guarded by State::m; null for a posted task
  };
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
    std::deque<Task> tasks;
    HWND window = nullptr;
  };
  static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM wp, LPARAM lp);
  // Queues the task and wakes the window thread; false when it was dropped.
  bool Queue(Task task);
  void Serve();

  DWORD thread_;
  std::shared_ptr<State> state_;
};

}  // namespace vadra::win32
