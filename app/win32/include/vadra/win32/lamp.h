#pragma once
// A stage lamp: a circle in a black pen, filled with its colour
// (vadra/look/lamp_look.h), painted by its own window class.
#include <windows.h>

#include "vadra/look/lamp_look.h"

namespace vadra::win32 {

HWND MakeLamp(HWND parent, int left, int top);

// Repaints at once when the colour changed.
void SetLampColour(HWND lamp, LampColour colour);
LampColour LampColourOf(HWND lamp);

}  // namespace vadra::win32
