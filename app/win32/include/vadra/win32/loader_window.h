#pragma once
// The loader window: Start, Exit and Restart Receiver, the status line, the
// progress bar, the six stage lamps and, below them, the ROM file row and
// why the last load failed and what the board's flash now holds. The load
// sequence itself lives in the controller; this window shows what it
// reports and forwards the handlers.
#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>

#include "vadra/app/load_controller.h"
#include "vadra/app/load_stages.h"
#include "vadra/app/loader_view.h"
#include "vadra/look/loader_window_state.h"
#include "vadra/look/remembered_choice.h"
#include "vadra/look/rom_file_checker.h"
#include "vadra/app/load_choice.h"
#include "vadra/win32/form.h"
#include "vadra/win32/form_look.h"
#include "vadra/win32/ui_call.h"

namespace vadra::win32 {

class LoaderWindow : public Form, public LoaderView {
 public:
  // `choice` is the session choice Start uses. The port window's OK replaces
  // the fields it has controls for; the rest (the port driver) stays as
  // given here.
  explicit LoaderWindow(LoadStages stages = DefaultLoadStages(), LoadChoice choice = {});
  ~LoaderWindow() override;

  // Controls, in the order of the form description.
  HWND mainPanel;
  HWND statusGroup;
  HWND statusPanel;
  HWND statusText;
  HWND progressBar;
  HWND startButton;
  HWND exitButton;
  HWND lampPanel;
  HWND connectedLamp;
  HWND connectedLabel;
  HWND monitorRunningLamp;
  HWND monitorRunningLabel;
  HWND romFileSelectedLamp;
  HWND romFileSelectedLabel;
  HWND flashErasedLamp;
  HWND flashErasedLabel;
  HWND uploadingLamp;
  HWND uploadingLabel;
  HWND uploadedLamp;
  HWND uploadedLabel;
  HWND portNameLabel;
  // tickTimer is the window's timer of this id: one-shot, 1000 ms.
  static constexpr UINT_PTR tickTimer = 1;
  static constexpr UINT kTickInterval = 1000;
  HWND restartButton;
  // Beside Start: back to the port window for another port or kind, while
  // no stage owns the link.
  HWND changePortButton;
  // Below the drawn layout, how the last load ended: flashStateLabel says
  // what the board's flash now holds, failureCauseLabel the cause of a
  // failure (empty after a success). Both are cleared by a Start.
  HWND reportPanel;
  HWND flashStateLabel;
  HWND failureCauseLabel;
  // Between the drawn layout and the report rows: the ROM file the next Start
  // loads (romFileField, read-only), its chooser (chooseRomFileButton) and
  // what its check found (romFileCheckLabel). summaryLabel, at the top of the
  // report rows, gives the bytes programmed under the bar, or what Start will
  // do before it is pressed.
  HWND romFilePanel;
  HWND romFileLabel;
  HWND romFileField;
  HWND chooseRomFileButton;
  HWND romFileCheckLabel;
  HWND summaryLabel;

  // The lamp that shows `lamp`.
  HWND LampFor(Lamp lamp) const;
  LoadController& Controller() { return *controller_; }
  bool TickTimerEnabled() const { return tickTimerEnabled_; }
  // The text a control shows on hover (the report rows carry their whole
  // text there).
  std::string ToolTipOf(HWND control) const { return tips_->Get(control); }

  // Handlers, forwarded to the load sequence.
  void OnStartClicked();
  void OnExitClicked();
  void OnClosed();
  void OnTick();
  void OnRestartClicked();
  // Change port...: hides this window and shows the port window, whose OK
  // brings it back.
  void OnChangePortClicked();
  // Choose... : a file dialog for the ROM file.
  void OnChooseRomFileClicked();

  // Takes `path` (UTF-8) as the ROM file of the next Start (the chooser, a
  // drop, the remembered one) and checks it. False, with the reason in
  // romFileCheckLabel, while a stage owns the link or for a path the
  // controller cannot take.
  bool ChooseRomFile(const std::string& path);
  // The file the next Start loads, as shown in romFileField.
  std::string RomFileShown() const;
  // The ROM file's check has not answered yet.
  bool RomFileCheckPending() const { return checker_->Pending(); }
  // Where a chosen ROM file is remembered; null: nowhere.
  void UseStore(ChoiceStore* store) { store_ = store; }
  // The port window's OK replaced the choice: the hint and the ROM file's
  // check (which depends on the kind) follow it, and a new board empties
  // what the last load ended with.
  void ChoiceChanged();

  // The port window's choice, shown in portNameLabel.
  void ShowPortName(const std::string& name);
  // The port window's OK: with an argument text on the command line, the
  // first OK presses Start by itself (once).
  void AutomaticStart();
  void Show();

  // Called on the window thread after every change a view call applied,
  // while the worker that made it still waits (the rig and the tests look
  // at the window there).
  std::function<void()> changed;

  // LoaderView; safe from any thread.
  void SetStatus(const std::string& text) override;
  void SetLamp(Lamp lamp, bool on) override;
  void SetLampFailed(Lamp lamp, bool failed) override;
  void SetProgressRange(int32_t min, int32_t max) override;
  void SetProgressPosition(int32_t position) override;
  void SetProgressVisible(bool visible) override;
  void SetTransferProgress(const TransferProgress& progress) override;
  void SetStartEnabled(bool enabled) override;
  void SetRestartEnabled(bool enabled) override;
  void BusyChanged() override;
  void SetTickTimerEnabled(bool enabled) override;
  void ShowFatalError() override;
  void CloseProgram() override;
  void LoadEnded(const LoadReport& report) override;

 protected:
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void Apply(std::function<void()> change);
  void Command(HWND control, WORD code);
  void Dropped(HDROP drop);
  void PressStart(bool automatic);
  void ShowReport(const std::string& flash, const std::string& cause);
  // A new ROM file or port: the status line, the report rows, the bar and
  // the red lamp of the last load are emptied (its numbers give way to the
  // hint).
  void ClearLastResult();
  void SetRow(HWND label, const std::string& text);
  // Start and Restart Receiver look usable only when a press would act: as
  // the controller last set them and while no stage owns the link.
  void UpdateButtons();
  void CheckRomFile();
  void RomFileChecked(bool ok, const std::string& line);
  // summaryLabel before a Start: what Start will do with the choice and the file.
  void ShowHint();
  bool Idle() const;
  void Close();

  UiCall ui_;
  std::unique_ptr<ToolTips> tips_;
  // What the buttons and rows take; window thread only.
  LoaderWindowState state_;
  bool tickTimerEnabled_ = false;
  ChoiceStore* store_ = nullptr;
  std::unique_ptr<RomFileChecker> checker_;
  std::unique_ptr<LoadController> controller_;
};

extern LoaderWindow* theLoaderWindow;

}  // namespace vadra::win32
