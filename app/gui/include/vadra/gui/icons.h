#pragma once
// The two window icons, 32 by 32 in the 16 colours of the classic palette,
// painted from their drawing steps (vadra/look/window_icons.h).
#include <QIcon>
#include <QImage>

namespace vadra {

QImage DrawPortWindowIcon();    // a 9-pin serial plug
QImage DrawLoaderWindowIcon();  // a flash chip with a download arrow

inline QIcon PortWindowIcon() { return QIcon(QPixmap::fromImage(DrawPortWindowIcon())); }
inline QIcon LoaderWindowIcon() { return QIcon(QPixmap::fromImage(DrawLoaderWindowIcon())); }

}  // namespace vadra
