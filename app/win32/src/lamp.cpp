/*
 * Implements a small round lamp as its own window class. The colour is the lamp's only state and
 * lives in the window's user data, where SetLampColour writes it and painting reads it back, so no
 * object has to be kept beside the handle.
 */
#include "vadra/win32/lamp.h"

namespace vadra::win32 {

namespace {

constexpr wchar_t kLampClass[] = L"VadraLamp";
constexpr int kLampSize = 17;

COLORREF Ref(LampColour c) { return RGB(c.red, c.green, c.blue); }

LampColour ColourOf(HWND lamp) {
  const auto ref = static_cast<COLORREF>(::GetWindowLongPtrW(lamp, GWLP_USERDATA));
  return {GetRValue(ref), GetGValue(ref), GetBValue(ref)};
}

void Paint(HWND lamp, HDC dc) {
  RECT r{};
  ::GetClientRect(lamp, &r);
  // Around the circle, whatever the parent shows beneath its controls.
  auto background = reinterpret_cast<HBRUSH>(
      ::SendMessageW(::GetParent(lamp), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(lamp)));
  ::FillRect(dc, &r, background ? background : ::GetSysColorBrush(COLOR_BTNFACE));
  const int d = LampDiameter(r.right - r.left, r.bottom - r.top);
  HPEN pen = ::CreatePen(PS_SOLID, 1, Ref(kLampPen));
  HBRUSH brush = ::CreateSolidBrush(Ref(ColourOf(lamp)));
  HGDIOBJ oldPen = ::SelectObject(dc, pen);
  HGDIOBJ oldBrush = ::SelectObject(dc, brush);
  // The bounding box's right and bottom edges are outside the figure.
  ::Ellipse(dc, 0, 0, d + 1, d + 1);
  ::SelectObject(dc, oldBrush);
  ::SelectObject(dc, oldPen);
  ::DeleteObject(brush);
  ::DeleteObject(pen);
}

LRESULT CALLBACK LampProc(HWND lamp, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    // Sets the off colour before the first paint can read it, then goes on to the default
    // handling, whose result lets the creation continue.
    case WM_NCCREATE:
      ::SetWindowLongPtrW(lamp, GWLP_USERDATA, static_cast<LONG_PTR>(Ref(kLampOff)));
      break;
    case WM_ERASEBKGND:
      // Claims the background as erased: Paint fills the whole client area itself, and a separate
      // erase would flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(lamp, &ps);
      Paint(lamp, dc);
      ::EndPaint(lamp, &ps);
      return 0;
    }
    case WM_NCHITTEST:
      // Passes mouse hits through to the parent, so the lamp takes no clicks.
      return HTTRANSPARENT;
    default:
      break;
  }
  return ::DefWindowProcW(lamp, msg, wp, lp);
}

}  // namespace

HWND MakeLamp(HWND parent, int left, int top) {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE));
  // The class is registered once, with the first lamp's instance; if that failed, the creation
  // below returns null.
  static const bool registered = [instance] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = LampProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kLampClass;
    return ::RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  return ::CreateWindowExW(0, kLampClass, L"", WS_CHILD | WS_VISIBLE, left, top, kLampSize, kLampSize, parent,
                           nullptr, instance, nullptr);
}

void SetLampColour(HWND lamp, LampColour colour) {
  // An unchanged colour costs no repaint. A new one is painted before the call returns, so it
  // shows even while the thread is busy and not serving messages.
  if (ColourOf(lamp) == colour) return;
  ::SetWindowLongPtrW(lamp, GWLP_USERDATA, static_cast<LONG_PTR>(Ref(colour)));
  ::InvalidateRect(lamp, nullptr, FALSE);
  ::UpdateWindow(lamp);
}

LampColour LampColourOf(HWND lamp) { return ColourOf(lamp); }

}  // namespace vadra::win32
