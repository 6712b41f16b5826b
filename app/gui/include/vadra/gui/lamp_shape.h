#pragma once
// A stage lamp: a circle in a black pen, filled with its brush colour.
#include <QColor>
#include <QWidget>

namespace vadra {

inline const QColor clGreen{0, 128, 0};
inline const QColor clWhite{255, 255, 255};

class LampShape : public QWidget {
  Q_OBJECT
 public:
  explicit LampShape(QWidget* parent = nullptr);

  void setBrushColor(const QColor& colour);
  QColor brushColor() const { return brush_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor brush_ = clWhite;
};

}  // namespace vadra
