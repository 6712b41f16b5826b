/*
 * Gives the forms their shared look and text handling: cached fonts, child controls, sizing and
 * centring, control colours and tool tips. Callers hold UTF-8 with plain line feeds while window
 * text is UTF-16 with CR LF pairs; Text and SetText convert between the two. MakeCaption builds on
 * MakeControl and then WidenToText, which measures with the control's own font, so the font has to
 * be set before the width is fitted.
 */
#include "vadra/win32/form_look.h"

#include <commctrl.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "vadra/link/win32_text.h"

namespace vadra::win32 {

HFONT FormFont(int pixelHeight) {
  static std::mutex m;
  static std::map<int, HFONT> fonts;
  std::lock_guard lock(m);
  // One font per height is kept for the life of the process and shared by its users, so a caller
  // must not delete it. A failed creation leaves null here, and the next call for that height
  // tries again.
  HFONT& font = fonts[pixelHeight];
  if (font == nullptr) {
    // A negative height asks for the character height, as the form gives it.
    font = ::CreateFontW(-pixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS,
                         L"MS Sans Serif");
  }
  return font;
}

std::string Text(HWND window) {
  const int n = ::GetWindowTextLengthW(window);
  // One more than the length, for the closing NUL; the conversion below stops at that NUL, so a
  // length reported too long does no harm.
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  ::GetWindowTextW(window, text.data(), n + 1);
  std::string out = Utf8FromWide(text.c_str());
  // Back to the loader's own line ends.
  std::string plain;
  plain.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    // Drops only a CR that stands before an LF: "a\r\nb" gives "a\nb", while a lone CR stays.
    if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
    plain += out[i];
  }
  return plain;
}

void SetText(HWND window, const std::string& text) {
  std::string crlf;
  crlf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // "a\nb" becomes "a\r\nb", which a multi-line edit control needs to break the line; a pair
    // already there is not doubled.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
    crlf += text[i];
  }
  ::SetWindowTextW(window, WideFromUtf8(crlf).c_str());
}

HWND MakeControl(HWND parent, const wchar_t* windowClass, const std::string& text, DWORD style, Place at,
                 HFONT font, DWORD exStyle) {
  HWND control = ::CreateWindowExW(exStyle, windowClass, WideFromUtf8(text).c_str(), WS_CHILD | style, at.left,
                                   at.top, at.width, at.height, parent, nullptr,
                                   reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE)),
                                   nullptr);
  if (control != nullptr && font != nullptr) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

int TextWidth(HWND control, const std::string& text) {
  HDC dc = ::GetDC(control);
  // A fresh device context carries the system font, so without this the width would be measured in
  // the wrong one. The old font goes back in before the context is released.
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  const std::wstring wide = WideFromUtf8(text);
  SIZE size{};
  ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return size.cx;
}

void WidenToText(HWND control, int minimumWidth) {
  const Place at = PlaceOf(control);
  // With a minimum of 40, a text 55 wide gives 55 and one 30 wide gives 40, so a control widened
  // earlier also shrinks back.
  const int wanted = std::max(minimumWidth, TextWidth(control, Text(control)));
  if (wanted != at.width) {
    ::SetWindowPos(control, nullptr, 0, 0, wanted, at.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

HWND MakeCaption(HWND parent, const std::string& text, Place at, HFONT font, DWORD style) {
  HWND label = MakeControl(parent, L"STATIC", text, WS_VISIBLE | SS_LEFT | SS_NOPREFIX | style, at, font);
  WidenToText(label, at.width);
  return label;
}

// The result is in the parent's client coordinates, the same ones MakeControl takes. Mapping the
// two corners as points turns the screen rectangle into that form.
Place PlaceOf(HWND control) {
  RECT r{};
  ::GetWindowRect(control, &r);
  ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void SetClientSize(HWND window, int width, int height) {
  // The rectangle grows outward from the client area, so left and top turn negative: with borders
  // of 8, a width of 300 becomes -8 to 308, and the outer width is 316.
  RECT r{0, 0, width, height};
  ::AdjustWindowRectEx(&r, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
  ::SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CentreOnScreen(HWND window) {
  RECT outer{};
  ::GetWindowRect(window, &outer);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // Without monitor data the window stays where it is.
  if (!::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info)) return;
  // The work area leaves out the taskbar and need not start at 0, hence its left and top in the
  // sums below: from 0 to 1920, a window 400 wide lands at 760.
  const RECT& work = info.rcWork;
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  ::SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Paints the window and its children before returning, so the result shows even if the caller does
// not get back to its message loop for a while.
void RepaintNow(HWND window) {
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

LRESULT ControlColour(HDC dc, HWND control, HBRUSH background, COLORREF backgroundColour) {
  wchar_t windowClass[16] = {};
  ::GetClassNameW(control, windowClass, 16);
  // A read-only or disabled edit control asks with WM_CTLCOLORSTATIC as a label does, so the class
  // name, not the message, tells them apart. System brushes belong to the system and are not
  // deleted.
  if (::lstrcmpiW(windowClass, L"Edit") == 0) {
    ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
  }
  ::SetBkColor(dc, backgroundColour);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
  return reinterpret_cast<LRESULT>(background);
}

ToolTips::ToolTips(HWND owner) : owner_(owner) {
  tips_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                            reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(owner, GWLP_HINSTANCE)), nullptr);
  // Long texts (a path, a cause) wrap instead of running off the screen.
  if (tips_ != nullptr) ::SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, 600);
}

ToolTips::~ToolTips() {
  if (tips_ != nullptr) ::DestroyWindow(tips_);
}

namespace {
TTTOOLINFOW ToolFor(HWND owner, HWND control, wchar_t* text) {
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // The tool is identified by the control's handle, and the tool tip subclasses the control to see
  // its mouse messages, so no message loop has to relay them.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = text;
  return tool;
}
}  // namespace

// An empty text removes the control's tip, the first text adds one and later texts replace it.
void ToolTips::Set(HWND control, const std::string& text) {
  if (tips_ == nullptr) return;
  std::wstring wide = WideFromUtf8(text);
  TTTOOLINFOW tool = ToolFor(owner_, control, wide.data());
  if (text.empty()) {
    ::SendMessageW(tips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    return;
  }
  // Asked without a text buffer: the tool tip would copy its text into one.
  TTTOOLINFOW known = ToolFor(owner_, control, nullptr);
  const bool exists = ::SendMessageW(tips_, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&known)) != 0;
  ::SendMessageW(tips_, exists ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

std::string ToolTips::Get(HWND control) const {
  if (tips_ == nullptr) return {};
  TTTOOLINFOW tool = ToolFor(owner_, control, nullptr);
  if (!::SendMessageW(tips_, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool))) return {};
  // The size goes along with the request, so a tip longer than this buffer comes back cut short.
  std::wstring buffer(4096, L'\0');
  tool.lpszText = buffer.data();
  ::SendMessageW(tips_, TTM_GETTEXTW, buffer.size(), reinterpret_cast<LPARAM>(&tool));
  return Utf8FromWide(buffer.c_str());
}

}  // namespace vadra::win32
