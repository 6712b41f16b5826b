#pragma once
// A panel with the two one-pixel bevels of the classic dialog look: an outer
// and an inner ring, each raised, lowered or absent.
#include <QWidget>

namespace vadra {

class BevelPanel : public QWidget {
  Q_OBJECT
 public:
  enum class Bevel { None, Raised, Lowered };

  explicit BevelPanel(QWidget* parent = nullptr, Bevel outer = Bevel::Raised, Bevel inner = Bevel::None);

  Bevel outerBevel() const { return outer_; }
  Bevel innerBevel() const { return inner_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Bevel outer_;
  Bevel inner_;
};

}  // namespace vadra
