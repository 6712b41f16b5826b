/*
 * Ties each Form object to one native window. MakeWindow passes the object through the creation
 * call, Proc stores it in the window's user data at WM_NCCREATE, and later messages go from there
 * to the virtual Handle. An exception from a handler ends in Proc as a message box.
 */
#include "vadra/win32/form.h"

#include <exception>
#include <stdexcept>

#include "vadra/link/win32_text.h"
#include "vadra/win32/form_look.h"

namespace vadra::win32 {

namespace {
constexpr wchar_t kFormClass[] = L"VadraForm";
}  // namespace

void ShowException(const char* what) {
  ::MessageBoxW(nullptr, WideFromUtf8(what).c_str(), WideFromUtf8(kProgramCaption).c_str(), MB_OK | MB_ICONERROR);
}

// The tie is cut before DestroyWindow, because the messages it sends would otherwise reach Handle
// when the derived part of the object is already gone.
Form::~Form() {
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
}

std::string Form::Caption() const { return Text(window_); }

SIZE Form::ClientSize() const {
  RECT r{};
  ::GetClientRect(window_, &r);
  return {r.right - r.left, r.bottom - r.top};
}

void Form::MakeWindow(const char* objectName, const std::string& caption, DWORD style, DWORD exStyle) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // Registered once for all forms; a failed registration shows up below as a window that cannot be
  // made.
  static const bool registered = [instance] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFormClass;
    return ::RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  window_ = ::CreateWindowExW(exStyle, kFormClass, WideFromUtf8(caption).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                              100, 100, nullptr, nullptr, instance, this);
  if (window_ == nullptr) {
    throw std::runtime_error(std::string("cannot make the window ") + objectName + ": " +
                             SystemErrorText(::GetLastError()));
  }
}

LRESULT Form::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN) {
    return ControlColour(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp), ::GetSysColorBrush(COLOR_BTNFACE),
                         ::GetSysColor(COLOR_BTNFACE));
  }
  return Default(msg, wp, lp);
}

LRESULT CALLBACK Form::Proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<Form*>(reinterpret_cast<const CREATESTRUCTW*>(lp)->lpCreateParams);
    // Set here and not only from CreateWindowExW's result, since Handle already runs for messages
    // sent during creation. Messages before WM_NCCREATE find no object and get the default
    // treatment.
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Form*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, msg, wp, lp);
  // Nothing may unwind through the system's frames.
  try {
    return self->Handle(msg, wp, lp);
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("unknown exception");
  }
  // A message whose handler threw counts as answered with 0.
  return 0;
}

}  // namespace vadra::win32
