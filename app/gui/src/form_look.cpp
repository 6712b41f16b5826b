#include "vadra/gui/form_look.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

namespace vadra {

QFont FormFont(int pixelHeight) {
  // Fallbacks in order of how closely their widths follow the bitmap face the
  // layouts were measured with; the condensed face keeps the lamp captions
  // inside their boxes where only the wide default face is installed.
  static const QString family = [] {
    const QStringList wanted{"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans",
                             "Arimo",         "Arial",                "Nimbus Sans",
                             "DejaVu Sans Condensed", "DejaVu Sans"};
    const QStringList present = QFontDatabase::families();
    for (const QString& name : wanted) {
      if (present.contains(name, Qt::CaseInsensitive)) return name;
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  QFont font(family);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  return font;
}

Qt::WindowFlags DialogFrameFlags() {
  return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
         Qt::WindowCloseButtonHint;
}

void CentreOnScreen(QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect avail = screen->availableGeometry();
  // Before the first show the frame is not known yet; centre the client area.
  const QRect frame = window->frameGeometry();
  const QSize outer = frame.isValid() ? frame.size() : window->size();
  QRect target(QPoint(0, 0), outer);
  target.moveCenter(avail.center());
  window->move(target.topLeft());
}

void PlaceControl(QWidget* control, const char* name, int left, int top, int width, int height) {
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(left, top, width, height);
}

void PlaceCaption(QWidget* control, const char* name, int left, int top, int width, int height) {
  PlaceControl(control, name, left, top, width, height);
  const int wanted = control->sizeHint().width();
  if (wanted > width) control->resize(wanted, height);
}

}  // namespace vadra
