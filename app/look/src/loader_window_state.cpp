#include "vadra/look/loader_window_state.h"

#include "vadra/app/load_texts.h"
#include "vadra/app/utf8_path.h"

namespace vadra {

namespace {
// The controller takes names shorter than its 128-byte field.
constexpr size_t kControllerNameLimit = 128;
}  // namespace

bool LoaderWindowState::Idle() const { return controller_ && !controller_->Busy() && !fatal_; }

LoaderButtons LoaderWindowState::Buttons() const {
  const bool idle = Idle();
  // The controller's state is read as well as its last call: a press must
  // never look usable where RestartReceiver would ignore it.
  const bool restart = restartEnabled_ && idle && RestartAllowed(controller_->State());
  return {startEnabled_ && idle, restart, idle, idle};
}

LoaderWindowState::Press LoaderWindowState::PressStart(bool automatic) {
  if (fatal_ || !controller_) return Press::Refused;  // only the fatal-error window's Continue is left
  const bool idle = !controller_->Busy();
  if (automatic) {
    controller_->AutomaticStart();
  } else {
    controller_->Start();
  }
  if (!idle || !controller_->Busy()) return Press::Pressed;
  countsShown_ = false;
  return Press::BeganLoad;
}

bool LoaderWindowState::TakeRomFile(const std::string& path) {
  const std::string name = RomFileNameForLoad(path, kControllerNameLimit);
  if (!Idle()) return false;
  if (name.empty() || !controller_->ChangeRomFile(name)) return false;
  romName_ = name;
  return true;
}

bool LoaderWindowState::BeginCheck() {
  if (!Idle()) return false;
  romFileOk_ = false;
  countsShown_ = false;  // a new file or choice: the hint replaces the last load's numbers
  return true;
}

void LoaderWindowState::Checked(bool ok) {
  romFileOk_ = ok;
  // While a stage runs, its own check decides the lamp.
  controller_->SetRomFileChecked(ok);
}

bool LoaderWindowState::ForgetLastResult() {
  if (!Idle()) return false;
  controller_->ForgetLastLoad();
  countsShown_ = false;
  return true;
}

bool LoaderWindowState::TakeChoice() {
  if (!controller_) return false;
  const LoadChoice choice = controller_->Choice();
  const Board board{choice.port, choice.kind, choice.monitorBaud, choice.monitorImage};
  if (board_ == board) return false;
  board_ = board;
  return true;
}

LampColour LoaderWindowState::SetLamp(Lamp lamp, bool on) {
  const auto i = static_cast<size_t>(LampIndex(lamp));
  lampOn_.at(i) = on;
  return LampColourFor(on, lampFailed_.at(i));
}

LampColour LoaderWindowState::SetLampFailed(Lamp lamp, bool failed) {
  const auto i = static_cast<size_t>(LampIndex(lamp));
  lampFailed_.at(i) = failed;
  return LampColourFor(lampOn_.at(i), failed);
}

std::optional<std::string> LoaderWindowState::Hint(bool checkPending) const {
  if (!Idle() || countsShown_) return std::nullopt;
  if (checkPending) return texts::CheckingHint(romName_);
  const LoadChoice choice = controller_->Choice();
  return texts::StartHint(choice.port, choice.kind, romName_, romFileOk_);
}

std::string LoaderWindowState::Transfer(const TransferProgress& progress) {
  transfer_ = progress;
  countsShown_ = true;
  return texts::TransferText(progress);
}

LoadEndRows LoaderWindowState::Ended(const LoadReport& report) {
  LoadEndRows rows;
  rows.flash = report.flashState;
  if (report.outcome != LoadOutcome::Done) rows.cause = report.reason;
  if (report.outcome == LoadOutcome::RomFileFaulty) {
    romFileOk_ = false;
    rows.romFile = rows.cause;
  }
  // After a completed load with the rate over the whole pass and what
  // reading back showed.
  if (countsShown_) {
    rows.counts = LoadCompleted(report.outcome) ? texts::CompletedText(transfer_, report.verify)
                                                : texts::WrittenText(transfer_);
  }
  return rows;
}

}  // namespace vadra
