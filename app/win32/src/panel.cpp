/*
 * Draws and runs a child window that holds other controls, edged either by bevelled rings or by an
 * etched group frame with a caption. MakePanel passes the look through CreateWindowExW; PanelProc
 * copies it at WM_NCCREATE into a heap state kept in the window's user data, where painting, fonts
 * and colours find it until WM_NCDESTROY frees it. Notifications from child controls are sent on
 * to the parent, so from nested panels they climb one panel at a time to the form.
 */
#include "vadra/win32/panel.h"

#include <memory>

#include "vadra/link/win32_text.h"
#include "vadra/win32/form_look.h"

namespace vadra::win32 {

namespace {

constexpr wchar_t kPanelClass[] = L"VadraPanel";

struct PanelState {
  PanelLook look;
  // Borrowed: nothing here deletes the font, so it must stay valid for as long as the panel may
  // paint.
  HFONT font = nullptr;
};

// Null until WM_NCCREATE has stored the state and again once WM_NCDESTROY has cleared it.
PanelState* StateOf(HWND panel) { return reinterpret_cast<PanelState*>(::GetWindowLongPtrW(panel, GWLP_USERDATA)); }

// One ring of width 1 inside `r`: light on the top and left edges for a
// raised ring, dark there for a lowered one.
void DrawRing(HDC dc, const RECT& r, Bevel bevel) {
  if (bevel == Bevel::None) return;
  const COLORREF light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  const COLORREF dark = ::GetSysColor(COLOR_BTNSHADOW);
  const COLORREF topLeft = bevel == Bevel::Raised ? light : dark;
  const COLORREF bottomRight = bevel == Bevel::Raised ? dark : light;
  auto line = [dc](COLORREF c, int x0, int y0, int x1, int y1) {
    HPEN pen = ::CreatePen(PS_SOLID, 1, c);
    HGDIOBJ old = ::SelectObject(dc, pen);
    ::MoveToEx(dc, x0, y0, nullptr);
    ::LineTo(dc, x1, y1);
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
  };
  // LineTo leaves out its end point. In a 10 by 10 rectangle the top line covers x 0 to 8 and the
  // right line y 0 to 9, so the two shared corners take the bottom-right colour.
  line(topLeft, r.left, r.top, r.right - 1, r.top);
  line(topLeft, r.left, r.top, r.left, r.bottom - 1);
  line(bottomRight, r.left, r.bottom - 1, r.right, r.bottom - 1);
  line(bottomRight, r.right - 1, r.top, r.right - 1, r.bottom);
}

void Paint(HWND panel, HDC dc) {
  const PanelState& s = *StateOf(panel);
  RECT r{};
  ::GetClientRect(panel, &r);
  ::FillRect(dc, &r, ::GetSysColorBrush(s.look.colour));
  // A group frame returns before the rings are drawn, so `outer` and `inner` have no effect with
  // it.
  if (s.look.groupFrame) {
    const std::string caption = Text(panel);
    HGDIOBJ old = ::SelectObject(dc, s.font);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    RECT frame = r;
    // The frame's top line runs through the middle of the caption: text 16 pixels high moves it
    // down by 8.
    frame.top += tm.tmHeight / 2;
    ::DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    if (!caption.empty()) {
      // Opaque text in the panel's own colour blanks out the etched line behind the caption, so it
      // must be drawn after the edge.
      const std::wstring wide = WideFromUtf8(caption);
      ::SetBkColor(dc, ::GetSysColor(s.look.colour));
      ::SetBkMode(dc, OPAQUE);
      ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
      ::TextOutW(dc, 8, 0, wide.c_str(), static_cast<int>(wide.size()));
    }
    ::SelectObject(dc, old);
    return;
  }
  DrawRing(dc, r, s.look.outer);
  // Without an outer ring the inner one takes the panel's very edge.
  if (s.look.outer != Bevel::None) ::InflateRect(&r, -1, -1);
  DrawRing(dc, r, s.look.inner);
}

LRESULT CALLBACK PanelProc(HWND panel, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
      auto state = std::make_unique<PanelState>();
      // Copied, because the caller's look may be a temporary that is gone once MakePanel returns.
      state->look = *static_cast<const PanelLook*>(create->lpCreateParams);
      ::SetWindowLongPtrW(panel, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.release()));
      break;
    }
    case WM_NCDESTROY:
      delete StateOf(panel);
      ::SetWindowLongPtrW(panel, GWLP_USERDATA, 0);
      break;
    case WM_SETFONT:
      // The redraw flag in `lp` is not used: a font set later shows at the next paint.
      if (PanelState* s = StateOf(panel)) s->font = reinterpret_cast<HFONT>(wp);
      return 0;
    case WM_GETFONT:
      if (PanelState* s = StateOf(panel)) return reinterpret_cast<LRESULT>(s->font);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // painted whole in WM_PAINT
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(panel, &ps);
      Paint(panel, dc);
      ::EndPaint(panel, &ps);
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      if (PanelState* s = StateOf(panel)) {
        return ControlColour(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp), ::GetSysColorBrush(s->look.colour),
                             ::GetSysColor(s->look.colour));
      }
      break;
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
      // The form handles its controls' notifications wherever they sit.
      return ::SendMessageW(::GetParent(panel), msg, wp, lp);
    default:
      break;
  }
  return ::DefWindowProcW(panel, msg, wp, lp);
}

void RegisterPanelClass(HINSTANCE instance) {
  // The static runs this once per process; later calls, whatever their instance, register nothing.
  static const bool registered = [instance] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PanelProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kPanelClass;
    // The rings and the frame follow the edges, so a change of size must repaint the whole panel.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    return ::RegisterClassW(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

HWND MakePanel(HWND parent, const char* caption, int left, int top, int width, int height, HFONT font,
               const PanelLook& look) {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE));
  RegisterPanelClass(instance);
  // WM_NCCREATE arrives inside this call, so `look` need only live that long, and PanelProc only
  // reads it. WS_EX_CONTROLPARENT lets Tab reach the controls inside.
  HWND panel = ::CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, WideFromUtf8(caption ? caption : "").c_str(),
                                 WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, left, top, width, height, parent, nullptr,
                                 instance, const_cast<PanelLook*>(&look));
  if (panel != nullptr && font != nullptr) ::SendMessageW(panel, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return panel;
}

// The result points into the panel's state and dies with the window; a window of another class
// gives null.
const PanelLook* LookOf(HWND panel) {
  wchar_t windowClass[32] = {};
  ::GetClassNameW(panel, windowClass, 32);
  // Checked before StateOf, since another class may keep something else in its user data.
  if (::lstrcmpW(windowClass, kPanelClass) != 0) return nullptr;
  const PanelState* s = StateOf(panel);
  return s ? &s->look : nullptr;
}

}  // namespace vadra::win32
