#pragma once
// A panel with the two one-pixel bevels of the classic dialog look (an outer
// and an inner ring, each raised, lowered or absent), or a group frame with
// its caption, filled with a colour of its own. It is the parent of the
// controls placed on it and hands their notifications on to its own parent,
// so the form receives them as if the controls were its own.
#include <windows.h>

namespace vadra::win32 {

enum class Bevel { None, Raised, Lowered };

struct PanelLook {
  Bevel outer = Bevel::Raised;
  Bevel inner = Bevel::None;
  bool groupFrame = false;          // an etched frame with the panel's text as its caption
  int colour = COLOR_BTNFACE;       // a system colour index
};

// Registers the class on first use.
HWND MakePanel(HWND parent, const char* caption, int left, int top, int width, int height, HFONT font,
               const PanelLook& look);

// What a panel was made with; null for any other window.
const PanelLook* LookOf(HWND panel);

}  // namespace vadra::win32
