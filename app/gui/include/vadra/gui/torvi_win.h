#pragma once
// The port window, the program's main form: the operator picks the serial
// port (and the target kind) and presses OK, which hands the choice to the
// loader window for its next Start. Closing it ends the program.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "vadra/kinds/target_kinds.h"

namespace vadra {

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QPushButton* Button1;
  QGroupBox* GroupBox1;
  std::array<QRadioButton*, 20> RadioButtons{};  // RadioButton1..RadioButton20
  QRadioButton* RadioButton(int n) const { return RadioButtons.at(static_cast<size_t>(n - 1)); }
  // The target kind choice: item k - 1 is kind k.
  QLabel* Label1;
  QComboBox* ComboBox1;

  // The choice as the controls have it, handed on at OK: the row of
  // portNames, the target kind and the rate a running monitor is expected at.
  int PortIndex() const { return portIndex_; }
  int16_t Kind() const { return kind_; }
  int32_t MonitorBaud() const { return monitorBaud_; }

  // The command line's argument text: "1" or "2" first presses that port and
  // OK at each activation; any argument shrinks the window at OK instead of
  // hiding it, and the first OK also presses Start.
  void SetCommandArgs(std::string args) { commandArgs_ = std::move(args); }
  const std::string& CommandArgs() const { return commandArgs_; }

  void FormActivate();
  void Button1Click();
  // Port choice, N = 1..20 (RadioButton1Click..RadioButton20Click).
  void RadioButtonClick(int n);
  void RadioButton1Click() { RadioButtonClick(1); }
  void RadioButton2Click() { RadioButtonClick(2); }
  // Target kind, N = 21..30 gives kind N - 20 (RadioButton21Click..RadioButton30Click).
  void RadioButtonKindClick(int n);
  void RadioButton21Click() { RadioButtonKindClick(21); }
  void RadioButton22Click() { RadioButtonKindClick(22); }
  void RadioButton23Click() { RadioButtonKindClick(23); }
  void RadioButton24Click() { RadioButtonKindClick(24); }
  void RadioButton25Click() { RadioButtonKindClick(25); }
  void RadioButton26Click() { RadioButtonKindClick(26); }
  void RadioButton27Click() { RadioButtonKindClick(27); }
  void RadioButton28Click() { RadioButtonKindClick(28); }
  void RadioButton29Click() { RadioButtonKindClick(29); }
  void RadioButton30Click() { RadioButtonKindClick(30); }

 Q_SIGNALS:
  // The window closed: the program ends.
  void closed();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool ArgsStartWith(char c) const { return !commandArgs_.empty() && commandArgs_.front() == c; }

  int portIndex_ = 0;
  int16_t kind_ = kDefaultKind;
  int32_t monitorBaud_ = 9600;
  std::string commandArgs_;
  // VADRA_MONITOR is read once, at the first OK: the command-line shortcut
  // presses OK again each time the shrunk window is activated, and every OK
  // hands on the same image.
  bool monitorTaken_ = false;
  std::shared_ptr<const std::string> monitorImage_;  // null: the kind's carried image
};

extern TForm1* Form1;

}  // namespace vadra
