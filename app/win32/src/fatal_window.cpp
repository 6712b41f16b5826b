#include "vadra/win32/fatal_window.h"

#include <commctrl.h>

#include "vadra/app/load_texts.h"
#include "vadra/win32/form_look.h"
#include "vadra/win32/icons.h"
#include "vadra/win32/loader_window.h"
#include "vadra/win32/port_window.h"

namespace vadra::win32 {

FatalWindow* theFatalWindow = nullptr;

namespace {
// The outer size is 307 by 178 on a sizeable frame of 4-pixel borders under a
// 19-pixel caption: a client area of 299 by 151, which the memo spans.
constexpr int kClientWidth = 299;
constexpr int kClientHeight = 151;
constexpr int kMemoHeight = 97;
}  // namespace

FatalWindow::FatalWindow() {
  MakeWindow("FatalWindow", "", kSizeableFrameStyle, WS_EX_CONTROLPARENT);
  SetClientSize(window_, kClientWidth, kClientHeight);
  // No icon of its own: the program's, as the loader window shows it.
  SetWindowIcon(window_, win32::LoaderWindowIcon());
  HFONT font = FormFont(11);
  ::SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // A message to read, not to edit; its lines keep their CR LF ends.
  messageText = MakeControl(window_, WC_EDITW, kFatalErrorText,
                      WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_CENTER | ES_READONLY | ES_AUTOVSCROLL,
                      {0, 0, kClientWidth, kMemoHeight}, font, WS_EX_CLIENTEDGE);
  continueButton = MakeControl(window_, WC_BUTTONW, "Continue", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                        {96, 112, 97, 33}, font);
  ::SetWindowLongPtrW(continueButton, GWLP_ID, IDOK);
  theFatalWindow = this;
}

FatalWindow::~FatalWindow() {
  if (theFatalWindow == this) theFatalWindow = nullptr;
}

void FatalWindow::OnContinueClicked() {
  if (thePortWindow) thePortWindow->Close();
}

void FatalWindow::ShowModal() {
  // Start behind it would load the same board again: the target wants its
  // power cycled first.
  if (theLoaderWindow) ::EnableWindow(theLoaderWindow->Window(), FALSE);
  if (thePortWindow) ::EnableWindow(thePortWindow->Window(), FALSE);
  CentreOnScreen(window_);
  ::ShowWindow(window_, SW_SHOW);
  ::SetForegroundWindow(window_);
}

LRESULT FatalWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK || reinterpret_cast<HWND>(lp) == continueButton) OnContinueClicked();
      return 0;
    case WM_SIZE:
      // Aligned to the top edge: the memo follows the window's width.
      ::SetWindowPos(messageText, nullptr, 0, 0, LOWORD(lp), kMemoHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    case WM_CLOSE:
      // Its close box only puts it away; Start stays greyed out behind it,
      // and Exit is left.
      if (theLoaderWindow) ::EnableWindow(theLoaderWindow->Window(), TRUE);
      if (thePortWindow) ::EnableWindow(thePortWindow->Window(), TRUE);
      ::ShowWindow(window_, SW_HIDE);
      return 0;
    default:
      break;
  }
  return Form::Handle(msg, wp, lp);
}

}  // namespace vadra::win32
