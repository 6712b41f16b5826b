#pragma once
// The port window, the program's main form: the operator picks the serial
// port (and the target kind) and presses OK, which hands the choice to the
// loader window for its next Start. Closing it ends the program.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QRadioButton>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "vadra/look/port_window_choice.h"
#include "vadra/kinds/target_kinds.h"

namespace vadra {

struct RememberedChoice;

class PortWindow : public QWidget {
  Q_OBJECT
 public:
  explicit PortWindow(QWidget* parent = nullptr);
  ~PortWindow() override;

  QPushButton* okButton;
  QGroupBox* portGroup;
  std::array<QRadioButton*, 20> portButtons{};  // COM1..COM 20
  QRadioButton* PortButton(int n) const { return portButtons.at(static_cast<size_t>(n - 1)); }
  // The target kind choice: item k - 1 is kind k.
  QLabel* kindLabel;
  QComboBox* kindCombo;
  // The board's own monitor file (empty: the kind's carried monitor), with
  // its chooser. VADRA_MONITOR, when set, fills it in.
  QLabel* monitorFileLabel;
  QLineEdit* monitorFileField;
  QPushButton* chooseMonitorFileButton;
  // A port by device: the serial devices present by their stable names, or a
  // typed device path or rfc2217:// address. When it holds a name, that is
  // the port handed on at OK; a click on a COM button empties it.
  QLabel* deviceLabel;
  QComboBox* deviceCombo;

  // Fills deviceCombo's list with the devices present (`root` prefixes the
  // paths read, for tests), keeping what it shows.
  void ListDevices(const std::string& root = "");
  // The port OK hands on: deviceCombo's name, else the chosen COM row.
  std::string PortName() const;

  // The choice remembered from the last run, shown in the controls (the
  // command-line shortcut still presses its own port). VADRA_MONITOR wins
  // over a remembered monitor file.
  void ShowRemembered(const RememberedChoice& remembered);
  // Shows `kind` (1..10) in the kind list and chooses it, as a pick there does.
  void ShowKind(int kind);
  // Where OK writes the port, the kind and the monitor file; null: nowhere.
  void UseSettings(QSettings* settings) { settings_ = settings; }
  // chooseMonitorFileButton: a file dialog for the monitor file.
  void OnChooseMonitorFileClicked();

  // The choice as the controls have it, handed on at OK: the row of
  // portNames, the target kind and the rate a running monitor is expected at.
  int PortIndex() const { return choice_.PortIndex(); }
  int16_t Kind() const { return choice_.Kind(); }
  int32_t MonitorBaud() const { return choice_.MonitorBaud(); }

  // The command line's argument text: "1" or "2" first presses that port and
  // OK at each activation; any argument shrinks the window at OK instead of
  // hiding it, and the first OK also presses Start.
  void SetCommandArgs(std::string args) { choice_.SetCommandArgs(std::move(args)); }
  const std::string& CommandArgs() const { return choice_.CommandArgs(); }

  // The loader window's Change port...: shown again, at its whole size when
  // OK had shrunk it, with the choice it handed on last.
  void Reopen();

  void OnActivated();
  void OnOkClicked();
  // The COM button of row N = 1..20 was clicked.
  void OnPortClicked(int n);
  // A target kind was chosen: N = 21..30 is kind N - 20, as
  // PortWindowChoice::ChooseKindButton numbers them.
  void OnKindChosen(int n);

 Q_SIGNALS:
  // The window closed: the program ends.
  void closed();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  PortWindowChoice choice_;
  QSettings* settings_ = nullptr;
};

extern PortWindow* thePortWindow;

}  // namespace vadra
