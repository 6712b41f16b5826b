#pragma once
// What the loader window allows and which text each of its rows takes, apart
// from how a front end draws them: whether a press of Start, Restart
// Receiver or Choose... would act, what a Start that began a load clears,
// the ROM file the next Start loads and its check, the hint before a Start
// and the byte counts after one. Interface thread only; the worker's view
// calls reach it through the window's own queued calls.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vadra/app/load_controller.h"
#include "vadra/app/loader_view.h"
#include "vadra/look/lamp_look.h"

namespace vadra {

struct LoaderButtons {
  bool start = false;
  bool restart = false;
  bool chooseRomFile = false;  // also whether a dropped file is taken
  bool changePort = false;     // back to the port window
};

// The rows a finished load leaves. An absent row keeps what it shows.
struct LoadEndRows {
  std::string flash;                    // what the board's flash now holds
  std::string cause;                    // why the load failed; empty after a success
  std::optional<std::string> romFile;   // the Start's own check refused the file
  std::optional<std::string> counts;    // the bytes as the pass left them
};

class LoaderWindowState {
 public:
  // The controller is made after the window's controls (its constructor
  // paints the lamps through them); until it is given, nothing is idle.
  void UseController(LoadController& controller) { controller_ = &controller; }

  // No stage owns the link and the fatal-error window is not up.
  bool Idle() const;
  // Start and Restart Receiver as the controller last set them, while idle
  // (Restart Receiver only where the controller acts on it); Choose... and
  // Change port... whenever idle.
  LoaderButtons Buttons() const;
  void SetStartEnabled(bool enabled) { startEnabled_ = enabled; }
  void SetRestartEnabled(bool enabled) { restartEnabled_ = enabled; }
  // The fatal-error window is up: nothing but its Continue is left.
  void SetFatal() { fatal_ = true; }

  // Start, or the first OK's automatic Start. A press that began a load
  // means what the last one ended with no longer holds: the report rows and
  // the counts row are emptied (its worker cannot have reported yet, since
  // it waits for the interface thread). A refused press changes nothing.
  enum class Press { Refused, Pressed, BeganLoad };
  Press PressStart(bool automatic);

  // Takes `path` as the ROM file of the next Start. False while a stage owns
  // the link or for a path the controller cannot take; the file row then
  // says texts::PathTooLong.
  bool TakeRomFile(const std::string& path);
  // As given to the controller: an absolute path, or one from the current
  // directory where only that fits.
  const std::string& RomName() const { return romName_; }

  // A new file or choice is to be checked: the last check and the last
  // load's numbers no longer hold. False while a stage runs, whose Start
  // checks the file itself.
  bool BeginCheck();
  // The check answered: the lamp follows it.
  void Checked(bool ok);
  // A new ROM file or port was chosen: what the last load ended with (its
  // status, report rows, numbers, bar and red lamp) is of another file or
  // board. The controller takes back the red lamp and the bar here; the
  // window empties its rows. False while a
  // stage runs, whose end is still to come.
  bool ForgetLastResult();
  // The port window's OK handed the controller its choice: true when the
  // board the next Start speaks to (port, kind, monitor, rate) differs from
  // the one the last OK handed on. The command line's shortcut presses OK
  // at every activation with the same choice, which keeps the last result.
  bool TakeChoice();

  // The lamps as the controller set them: the colour `lamp` now shows.
  LampColour SetLamp(Lamp lamp, bool on);
  LampColour SetLampFailed(Lamp lamp, bool failed);

  // The hint row while idle and no load's numbers are shown, else nothing.
  std::optional<std::string> Hint(bool checkPending) const;
  bool CountsShown() const { return countsShown_; }

  // The counts row during programming.
  std::string Transfer(const TransferProgress& progress);
  LoadEndRows Ended(const LoadReport& report);

 private:
  LoadController* controller_ = nullptr;
  bool startEnabled_ = true;
  bool restartEnabled_ = false;
  bool fatal_ = false;
  std::string romName_ = "vadra.rom";
  bool romFileOk_ = false;
  // The last byte counts of the programming under way, and whether the
  // counts row shows them rather than the hint.
  TransferProgress transfer_;
  bool countsShown_ = false;
  std::array<bool, kLampCount> lampOn_{};
  std::array<bool, kLampCount> lampFailed_{};
  // The board of the last OK; unset before the first.
  struct Board {
    std::string port;
    int16_t kind = 0;
    int32_t monitorBaud = 0;
    std::shared_ptr<const std::string> monitorImage;
    bool operator==(const Board&) const = default;
  };
  std::optional<Board> board_;
};

}  // namespace vadra
