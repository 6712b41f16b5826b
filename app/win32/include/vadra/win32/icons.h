#pragma once
// The window icons (vadra/look/window_icons.h) painted with GDI.
#include <windows.h>

namespace vadra::win32 {

// Made once; they live as long as the program.
HICON PortWindowIcon();    // a 9-pin serial plug
HICON LoaderWindowIcon();  // a flash chip with a download arrow

// Gives a top-level window its icon for the title bar and the task bar.
void SetWindowIcon(HWND window, HICON icon);

}  // namespace vadra::win32
