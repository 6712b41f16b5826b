#pragma once
// A top-level window whose messages reach a C++ object: the base of the
// three windows. What a handler throws is shown in the program's message box
// and the window goes on.
#include <windows.h>

#include <string>

namespace vadra::win32 {

// The caption of the program's own message boxes.
inline constexpr char kProgramCaption[] = "Vadra_Load";

// Shows what escaped a handler as a standard error message box.
void ShowException(const char* what);

class Form {
 public:
  Form() = default;
  virtual ~Form();  // destroys the window
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  HWND Window() const { return window_; }
  bool Visible() const { return ::IsWindowVisible(window_) != FALSE; }
  bool Enabled() const { return ::IsWindowEnabled(window_) != FALSE; }
  std::string Caption() const;
  // The client area's size.
  SIZE ClientSize() const;

 protected:
  // Makes the hidden top-level window; this object handles its messages.
  void MakeWindow(const char* objectName, const std::string& caption, DWORD style, DWORD exStyle);
  // Default: the system's handling. Labels and frames sit on the face colour.
  virtual LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Default(UINT msg, WPARAM wp, LPARAM lp) { return ::DefWindowProcW(window_, msg, wp, lp); }

  HWND window_ = nullptr;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM wp, LPARAM lp);
};

}  // namespace vadra::win32
