#pragma once
// The fatal-error window: a fixed message and Continue, which ends the program.
#include <QPushButton>
#include <QTextEdit>
#include <QWidget>

#include "vadra/app/load_texts.h"

namespace vadra {

class FatalWindow : public QWidget {
  Q_OBJECT
 public:
  explicit FatalWindow(QWidget* parent = nullptr);
  ~FatalWindow() override;

  QTextEdit* messageText;
  QPushButton* continueButton;

  void OnContinueClicked();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
};

extern FatalWindow* theFatalWindow;

}  // namespace vadra
