#pragma once
// The port window, the program's main form: the operator picks the serial
// port (and the target kind) and presses OK, which hands the choice to the
// loader window for its next Start. Closing it ends the program.
#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vadra/look/port_window_choice.h"
#include "vadra/look/remembered_choice.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/win32/form.h"
#include "vadra/win32/form_look.h"

namespace vadra::win32 {

class PortWindow : public Form {
 public:
  PortWindow();
  ~PortWindow() override;

  HWND okButton;
  HWND portGroup;
  std::array<HWND, 20> portButtons{};  // COM1..COM 20
  HWND PortButton(int n) const { return portButtons.at(static_cast<size_t>(n - 1)); }
  // The target kind choice: item k - 1 is kind k.
  HWND kindLabel;
  HWND kindCombo;
  // The board's own monitor file (empty: the kind's carried monitor), with
  // its chooser. VADRA_MONITOR, when set, fills it in.
  HWND monitorFileLabel;
  HWND monitorFileField;
  HWND chooseMonitorFileButton;
  // A port by device: the COM ports present, or a typed device name or
  // rfc2217:// address. When it holds a name, that is the port handed on at
  // OK; a click on a COM button empties it.
  HWND deviceLabel;
  HWND deviceCombo;

  // Fills deviceCombo's list with the devices present, keeping what it shows.
  void ListDevices();
  // The port OK hands on: deviceCombo's name, else the chosen COM row.
  std::string PortName() const;

  // The choice remembered from the last run, shown in the controls (the
  // command-line shortcut still presses its own port). VADRA_MONITOR wins
  // over a remembered monitor file.
  void ShowRemembered(const RememberedFields& remembered);
  // Shows `kind` (1..10) in the kind list and chooses it, as a pick there does.
  void ShowKind(int kind);
  // Where OK writes the port, the kind and the monitor file; null: nowhere.
  void UseStore(ChoiceStore* store) { store_ = store; }
  // chooseMonitorFileButton: a file dialog for the monitor file.
  void OnChooseMonitorFileClicked();

  // The choice as the controls have it, handed on at OK.
  int PortIndex() const { return choice_.PortIndex(); }
  int16_t Kind() const { return choice_.Kind(); }
  int32_t MonitorBaud() const { return choice_.MonitorBaud(); }

  // The command line's argument text: "1" or "2" first presses that port and
  // OK at each activation; any argument shrinks the window at OK instead of
  // hiding it, and the first OK also presses Start.
  void SetCommandArgs(std::string args) { choice_.SetCommandArgs(std::move(args)); }
  const std::string& CommandArgs() const { return choice_.CommandArgs(); }

  void OnActivated();
  void OnOkClicked();
  // The COM button of row N = 1..20 was clicked.
  void OnPortClicked(int n);
  // A target kind was chosen: N = 21..30 is kind N - 20, as
  // PortWindowChoice::ChooseKindButton numbers them.
  void OnKindChosen(int n);

  void Show();
  // The loader window's Change port...: shown again, at its whole size when
  // OK had shrunk it, with the choice it handed on last.
  void Reopen();
  // Hides the window and ends the program (the close box, Exit, Continue).
  void Close();
  // Called at each Close: the program ends its message loop.
  std::function<void()> closed;

 protected:
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void Command(HWND control, WORD code);
  void DeviceTextChanged(const std::string& text);

  PortWindowChoice choice_;
  ChoiceStore* store_ = nullptr;
  bool shown_ = false;
  std::unique_ptr<ToolTips> tips_;
};

extern PortWindow* thePortWindow;

}  // namespace vadra::win32
