#pragma once
// The fatal-error window: a fixed message and Continue, which ends the
// program. While it is up nothing behind it can be pressed.
#include <windows.h>

#include "vadra/win32/form.h"

namespace vadra::win32 {

class FatalWindow : public Form {
 public:
  FatalWindow();
  ~FatalWindow() override;

  HWND messageText;
  HWND continueButton;

  void OnContinueClicked();
  // Shown modal: the other windows take no input while it is up.
  void ShowModal();

 protected:
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;
};

extern FatalWindow* theFatalWindow;

}  // namespace vadra::win32
