#include "vadra/gui/bevel_panel.h"

#include <QPainter>

namespace vadra {

BevelPanel::BevelPanel(QWidget* parent, Bevel outer, Bevel inner)
    : QWidget(parent), outer_(outer), inner_(inner) {}

namespace {

// One ring of width 1 inside `r`: light on the top and left edges for a raised
// ring, dark there for a lowered one.
void DrawRing(QPainter& p, const QRect& r, BevelPanel::Bevel bevel, const QPalette& pal) {
  if (bevel == BevelPanel::Bevel::None) return;
  const QColor light = pal.color(QPalette::Light);
  const QColor dark = pal.color(QPalette::Dark);
  const QColor topLeft = bevel == BevelPanel::Bevel::Raised ? light : dark;
  const QColor bottomRight = bevel == BevelPanel::Bevel::Raised ? dark : light;
  p.setPen(topLeft);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(bottomRight);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

void BevelPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  DrawRing(p, r, outer_, palette());
  if (outer_ != Bevel::None) r.adjust(1, 1, -1, -1);
  DrawRing(p, r, inner_, palette());
}

}  // namespace vadra
