#pragma once
// The look the windows were laid out for: pixel positions at 96 dpi, the
// "MS Sans Serif" face, dialog frames with only a close box.
#include <QFont>
#include <QRect>
#include <QWidget>

namespace vadra {

// The form font at a character height in pixels (the form descriptions give
// -11, -12, -13). Uses "MS Sans Serif" when the system has it, else the
// nearest sans-serif face that is installed.
QFont FormFont(int pixelHeight);

// Frame of a dialog window: title and close box, no minimise or maximise.
Qt::WindowFlags DialogFrameFlags();

// Moves a top-level window so that it sits in the middle of its screen.
void CentreOnScreen(QWidget* window);

// Gives a child its object name and its place from the form description.
void PlaceControl(QWidget* control, const char* name, int left, int top, int width, int height);

// Like PlaceControl for a caption control whose text is wider in the font we
// got than in the one the form was drawn in: widens it, never narrows it.
void PlaceCaption(QWidget* control, const char* name, int left, int top, int width, int height);

}  // namespace vadra
