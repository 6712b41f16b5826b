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
#include "vadra/protocol/target_session.h"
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
  HWND Panel1;
  HWND GroupBox1;
  HWND Panel2;
  HWND Memo1;
  HWND ProgressBar1;
  HWND Button1;
  HWND Button4;
  HWND Panel3;
  HWND Shape1;
  HWND Label1;
  HWND Shape2;
  HWND Label2;
  HWND Shape3;
  HWND Label3;
  HWND Shape4;
  HWND Label4;
  HWND Shape5;
  HWND Label5;
  HWND Shape6;
  HWND Label6;
  HWND Label7;
  // Timer1 is the window's timer of this id: one-shot, 1000 ms.
  static constexpr UINT_PTR Timer1 = 1;
  static constexpr UINT kTimer1Interval = 1000;
  HWND Button6;
  // Below the drawn layout, how the last load ended: Label8 says what the
  // board's flash now holds, Label9 the cause of a failure (empty after a
  // success). Both are cleared by a Start.
  HWND Panel4;
  HWND Label8;
  HWND Label9;
  // Between the drawn layout and the report rows: the ROM file the next Start
  // loads (Edit1, read-only), its chooser (Button7) and what its check found
  // (Label11). Label12, at the top of the report rows, gives the bytes
  // programmed under the bar, or what Start will do before it is pressed.
  HWND Panel5;
  HWND Label10;
  HWND Edit1;
  HWND Button7;
  HWND Label11;
  HWND Label12;

  HWND Shape(int n) const;
  LoadController& Controller() { return *controller_; }
  bool Timer1Enabled() const { return timer1Enabled_; }
  // The text a control shows on hover (the report rows carry their whole
  // text there).
  std::string ToolTipOf(HWND control) const { return tips_->Get(control); }

  // Handlers, forwarded to the load sequence.
  void Button1Click();
  void Button4Click();
  void FormClose();
  void FormActivate() {}
  void Timer1Timer();
  void Button6Click();
  // Choose... : a file dialog for the ROM file.
  void Button7Click();

  // Takes `path` (UTF-8) as the ROM file of the next Start (the chooser, a
  // drop, the remembered one) and checks it. False, with the reason in
  // Label11, while a stage owns the link or for a path the controller cannot
  // take.
  bool ChooseRomFile(const std::string& path);
  // The file the next Start loads, as shown in Edit1.
  std::string RomFileShown() const;
  // The ROM file's check has not answered yet.
  bool RomFileCheckPending() const { return checker_->Pending(); }
  // Where a chosen ROM file is remembered; null: nowhere.
  void UseStore(ChoiceStore* store) { store_ = store; }
  // The port window's OK replaced the choice: the hint and the ROM file's
  // check (which depends on the kind) follow it.
  void ChoiceChanged();

  // The port window's choice, shown in Label7.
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
  void SetRow(HWND label, const std::string& text);
  // Start and Restart Receiver look usable only when a press would act: as
  // the controller last set them and while no stage owns the link.
  void UpdateButtons();
  void CheckRomFile();
  void RomFileChecked(bool ok, const std::string& line);
  // Label12 before a Start: what Start will do with the choice and the file.
  void ShowHint();
  bool Idle() const;
  void Close();

  UiCall ui_;
  std::unique_ptr<ToolTips> tips_;
  // What the buttons and rows take; window thread only.
  LoaderWindowState state_;
  bool timer1Enabled_ = false;
  ChoiceStore* store_ = nullptr;
  std::unique_ptr<RomFileChecker> checker_;
  std::unique_ptr<LoadController> controller_;
};

extern LoaderWindow* theLoaderWindow;

}  // namespace vadra::win32
