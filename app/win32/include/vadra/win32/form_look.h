#pragma once
// The look the windows were laid out for: pixel positions at 96 dpi, the
// "MS Sans Serif" face, dialog frames with only a close box; and the few
// helpers every window uses to make, place and read its controls.
#include <windows.h>

#include <string>

namespace vadra::win32 {

// A control's place in its parent's client area, as the form describes it.
struct Place {
  int left, top, width, height;
};

// The form font at a character height in pixels (-11, -12, -13 in the form
// descriptions). The system maps "MS Sans Serif" to the nearest face it has.
// Made once per height; lives as long as the program.
HFONT FormFont(int pixelHeight);

// Text of a window or control, UTF-8 on our side. SetText turns lone line
// feeds into the CR LF an edit control needs.
std::string Text(HWND window);
void SetText(HWND window, const std::string& text);

// A child control at its place, with the font given.
HWND MakeControl(HWND parent, const wchar_t* windowClass, const std::string& text, DWORD style, Place at,
                 HFONT font, DWORD exStyle = 0);
// A caption (a static text) whose text is wider in the font we got than in
// the one the form was drawn in: widened, never narrowed.
HWND MakeCaption(HWND parent, const std::string& text, Place at, HFONT font, DWORD style = 0);
// Widens `control` to its text's width in its font where that is wider.
void WidenToText(HWND control, int minimumWidth);
// The width of `text` in the control's font.
int TextWidth(HWND control, const std::string& text);

// A control's place in its parent's client area.
Place PlaceOf(HWND control);

// The frames of the port and loader windows (title and close box, no
// minimise or maximise, not sizeable) and of the fatal-error window (the
// default sizeable frame with its border icons).
inline constexpr DWORD kDialogFrameStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
inline constexpr DWORD kDialogFrameExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
inline constexpr DWORD kSizeableFrameStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

// Gives a top-level window the outer size whose client area is `width` by
// `height`.
void SetClientSize(HWND window, int width, int height);
// Moves a top-level window so that it sits in the middle of its screen's
// work area.
void CentreOnScreen(HWND window);

// Paints a window and its children now, before the caller's next step.
void RepaintNow(HWND window);

// A read-only edit shows the window colour, as in the form, rather than the
// greyed face the system gives it; every other static control sits on
// `background` with no fill of its own. For a parent's WM_CTLCOLORSTATIC.
LRESULT ControlColour(HDC dc, HWND control, HBRUSH background, COLORREF backgroundColour);

// The hover texts of one window's controls.
class ToolTips {
 public:
  explicit ToolTips(HWND owner);
  ~ToolTips();
  ToolTips(const ToolTips&) = delete;
  ToolTips& operator=(const ToolTips&) = delete;
  // Sets (or replaces) the text shown over `control`; empty shows none.
  void Set(HWND control, const std::string& text);
  std::string Get(HWND control) const;

 private:
  HWND tips_ = nullptr;
  HWND owner_ = nullptr;
};

}  // namespace vadra::win32
