#pragma once
// The fatal-error window: a fixed message and Continue, which ends the program.
#include <QPushButton>
#include <QTextEdit>
#include <QWidget>

namespace vadra {

// The message, each line ended by CR LF as the window has always carried it.
inline constexpr const char kFatalErrorText[] =
    " FATAL ERROR !!!\r\n"
    "Kormix excesses number of attempts allowed.\r\n"
    " Please re-cycle power on the targer,\r\n"
    " and restart Kormix again.\r\n";

class TForm4 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm4(QWidget* parent = nullptr);
  ~TForm4() override;

  QTextEdit* Memo1;
  QPushButton* Button1;

  void Button1Click();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
};

extern TForm4* Form4;

}  // namespace vadra
