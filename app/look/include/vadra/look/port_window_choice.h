#pragma once
// The port window's choice apart from its controls: the COM row, the target
// kind and the rate a running monitor is expected at, the board's own
// monitor and the flash window as read at OK, the command line's shortcut,
// and how OK turns them into the session choice the loader window's Start
// uses.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vadra/kinds/target_kinds.h"
#include "vadra/app/load_choice.h"
#include "vadra/app/load_controller.h"

namespace vadra {

class PortWindowChoice {
 public:
  // A COM button, n = 1..20, picks row n - 1 of portNames. False for no
  // such button.
  bool ChooseComRow(int n);
  // A kind button, n = 21..30, gives kind n - 20; the last one also expects
  // a running monitor at 38400.
  void ChooseKindButton(int n);
  // The port OK hands on: the device field's name (trimmed; empty when it
  // holds none), else the chosen COM row.
  std::string PortName(const std::string& device) const;
  // The COM button (1..20) whose name `port` is, else 0.
  static int ComButtonNamed(const std::string& port);

  // The command line's argument text: "1" or "2" first presses that port
  // and OK at each activation; any argument shrinks the window at OK
  // instead of hiding it, and the first OK also presses Start.
  void SetCommandArgs(std::string args) { commandArgs_ = std::move(args); }
  const std::string& CommandArgs() const { return commandArgs_; }
  // The COM button an activation presses; 0: none.
  int ButtonPressedAtActivation() const;
  // A press of COM button n also presses OK.
  bool ButtonPressesOk(int n) const;
  bool ShrinksAtOk() const { return !commandArgs_.empty(); }

  // OK: the board's own monitor file (trimmed; empty: the kind's carried
  // one) must fit the chosen kind's RAM. It is read at the first OK and
  // again only when its name or the kind changed: the command-line shortcut
  // presses OK again each time the shrunk window is activated, and every OK
  // hands on the same image. False, with the reason, for a file that does
  // not fit; the choice then keeps the image it had.
  bool TakeMonitorFile(const std::string& path, std::string& reason);
  // OK: the board's flash window as $VADRA_FLASH_RANGE gives it (unset or
  // empty: none), read at every OK. False, with the reason, for a malformed
  // one: the choice keeps the window it had, and OK goes no further.
  bool TakeFlashRange(std::string& reason);
  // `choice` with what the window has controls for, and the flash window,
  // replaced; the rest (the port driver) stays as the program made it.
  LoadChoice AppliedTo(LoadChoice choice, const std::string& port) const;
  // OK: false, with the reason in the port window's own terms, for a choice
  // (as AppliedTo made it) the controller's Start would refuse. Said here,
  // while the port window is still up and another kind or a monitor file
  // can be chosen; nothing is handed on.
  static bool Acceptable(const LoadController& controller, const LoadChoice& choice, std::string& reason);

  int PortIndex() const { return portIndex_; }
  int16_t Kind() const { return kind_; }
  int32_t MonitorBaud() const { return monitorBaud_; }

 private:
  bool ArgsStartWith(char c) const { return !commandArgs_.empty() && commandArgs_.front() == c; }

  int portIndex_ = 0;
  int16_t kind_ = kDefaultKind;
  int32_t monitorBaud_ = 9600;
  std::string commandArgs_;
  bool monitorTaken_ = false;
  std::string monitorTakenPath_;
  int16_t monitorTakenKind_ = 0;
  std::shared_ptr<const std::string> monitorImage_;  // null: the kind's carried image
  std::optional<AddressWindow> flashRange_;
};

}  // namespace vadra
