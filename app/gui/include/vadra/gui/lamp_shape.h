#pragma once
// A stage lamp: a circle in a black pen, filled with its brush colour.
#include <QColor>
#include <QWidget>

#include "vadra/look/lamp_look.h"

namespace vadra {

inline const QColor kLampOnColour{kLampOn.red, kLampOn.green, kLampOn.blue};
inline const QColor kLampOffColour{kLampOff.red, kLampOff.green, kLampOff.blue};
inline const QColor kLampFailedColour{kLampFailed.red, kLampFailed.green, kLampFailed.blue};
inline QColor LampQColour(LampColour c) { return {c.red, c.green, c.blue}; }

class LampShape : public QWidget {
  Q_OBJECT
 public:
  explicit LampShape(QWidget* parent = nullptr);

  void setBrushColor(const QColor& colour);
  QColor brushColor() const { return brush_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor brush_ = kLampOffColour;
};

}  // namespace vadra
