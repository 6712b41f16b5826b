/*
 * Lets other threads have work done on the thread that created the UiCall. Tasks go into a
 * mutex-guarded queue in a shared State, and a message posted to a message-only window makes that
 * thread drain the queue through Proc and Serve. Run called from another thread blocks until its
 * change is applied or Close is called, whereas Post returns at once. The creating thread must
 * keep serving messages, or workers in Run stay blocked until Close.
 */
#include "vadra/win32/ui_call.h"

namespace vadra::win32 {

namespace {
constexpr wchar_t kUiCallClass[] = L"VadraUiCall";
constexpr UINT kServe = WM_APP + 1;
}  // namespace

UiCall::UiCall() : thread_(::GetCurrentThreadId()), state_(std::make_shared<State>()) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // Registered once per process, since a second RegisterClassW with the same name would fail.
  static const bool registered = [instance] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = kUiCallClass;
    return ::RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  HWND window = ::CreateWindowExW(0, kUiCallClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (window != nullptr) ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  std::lock_guard lock(state_->m);
  state_->window = window;
}

UiCall::~UiCall() {
  Close();
  HWND window;
  {
    std::lock_guard lock(state_->m);
    window = state_->window;
    state_->window = nullptr;
  }
  if (window != nullptr) ::DestroyWindow(window);
}

LRESULT CALLBACK UiCall::Proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kServe) {
    if (auto* self = reinterpret_cast<UiCall*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) self->Serve();
    return 0;
  }
  return ::DefWindowProcW(window, msg, wp, lp);
}

bool UiCall::Queue(Task task) {
  std::lock_guard lock(state_->m);
  if (state_->closed || state_->window == nullptr) return false;
  state_->tasks.push_back(std::move(task));
  // One wake-up per task: a message that finds the queue empty does nothing.
  if (::PostMessageW(state_->window, kServe, 0, 0)) return true;
  // The lock is still held, so the last entry is the one just pushed.
  state_->tasks.pop_back();
  return false;
}

void UiCall::Serve() {
  for (;;) {
    Task task;
    {
      std::lock_guard lock(state_->m);
      if (state_->closed || state_->tasks.empty()) return;
      task = std::move(state_->tasks.front());
      state_->tasks.pop_front();
    }
    // The lock is released by now, so a change may itself call Post or Close.
    task.change();
    if (task.done) {
      {
        // Set under the mutex, so a waiter between testing the flag and falling asleep cannot miss
        // the notification.
        std::lock_guard lock(state_->m);
        *task.done = true;
      }
      state_->cv.notify_all();
    }
  }
}

void UiCall::Run(const std::function<void()>& change) {
  if (OnWindowThread()) {
    if (!Closed()) change();
    return;
  }
  // The worker's own state stays alive while it waits, whatever happens to
  // this object's window meanwhile.
  const std::shared_ptr<State> state = state_;
  auto done = std::make_shared<bool>(false);
  if (!Queue(Task{change, done})) return;
  std::unique_lock lock(state->m);
  // Close discards queued tasks, whose flags are then never set, so `closed` must end the wait
  // too.
  state->cv.wait(lock, [&] { return *done || state->closed; });
}

void UiCall::Post(std::function<void()> task) { Queue(Task{std::move(task), nullptr}); }

void UiCall::Close() {
  {
    std::lock_guard lock(state_->m);
    state_->closed = true;
    state_->tasks.clear();
  }
  state_->cv.notify_all();
}

bool UiCall::Closed() const {
  std::lock_guard lock(state_->m);
  return state_->closed;
}

}  // namespace vadra::win32
