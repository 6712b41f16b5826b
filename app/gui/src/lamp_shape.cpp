#include "vadra/gui/lamp_shape.h"

#include <QPainter>

namespace vadra {

LampShape::LampShape(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void LampShape::setBrushColor(const QColor& colour) {
  if (brush_ == colour) return;
  brush_ = colour;
  update();
}

void LampShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(kLampPen.red, kLampPen.green, kLampPen.blue), 1));
  p.setBrush(brush_);
  // The circle fills the square, its pen inside the control's edge.
  const int d = LampDiameter(width(), height());
  p.drawEllipse(QRectF(0.5, 0.5, d, d));
}

}  // namespace vadra
