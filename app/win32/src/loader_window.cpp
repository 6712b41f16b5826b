#include "vadra/win32/loader_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include "vadra/app/load_texts.h"
#include "vadra/app/utf8_path.h"
#include "vadra/link/win32_text.h"
#include "vadra/win32/file_dialog.h"
#include "vadra/win32/icons.h"
#include "vadra/win32/lamp.h"
#include "vadra/win32/panel.h"
#include "vadra/win32/fatal_window.h"
#include "vadra/win32/port_window.h"

namespace vadra::win32 {

LoaderWindow* theLoaderWindow = nullptr;

namespace {

// Client area 573 by 340 as drawn. Below it the ROM file row (the file, its
// chooser, its check), then the report rows: the byte counts or the hint,
// the flash state (one line) and the cause of a failure (up to two).
constexpr int kClientWidth = 573;
constexpr int kDrawnHeight = 340;
constexpr int kFileRows = 54;
constexpr int kReportRows = 82;
constexpr int kClientHeight = kDrawnHeight + kFileRows + kReportRows;
// Posted by a worker's CloseProgram: the close itself happens on the window
// thread, and the worker does not wait for it.
constexpr UINT kCloseProgram = WM_APP + 20;

HWND MakeReportLabel(HWND parent, int top, int height, int left = 16, int width = 541) {
  // Notifying, so that its tool tip (the whole text) shows on hover.
  return MakeControl(parent, WC_STATICW, "", WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_NOTIFY,
                     {left, top, width, height}, FormFont(13));
}

}  // namespace

LoaderWindow::LoaderWindow(LoadStages stages, LoadChoice choice) {
  MakeWindow("LoaderWindow", "Vadra_Load v1.42", kDialogFrameStyle, kDialogFrameExStyle);
  SetClientSize(window_, kClientWidth, kClientHeight);
  SetWindowIcon(window_, win32::LoaderWindowIcon());
  HFONT font = FormFont(13);
  ::SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  tips_ = std::make_unique<ToolTips>(window_);

  mainPanel = MakePanel(window_, nullptr, 0, 0, kClientWidth, 337, font, {Bevel::Raised, Bevel::Lowered});
  // The menu colour, the group's own rather than the window's.
  statusGroup = MakePanel(mainPanel, "Status ", 16, 24, 545, 137, font, {Bevel::None, Bevel::None, true, COLOR_MENU});
  statusPanel = MakePanel(statusGroup, nullptr, 8, 16, 529, 113, font, {Bevel::Lowered, Bevel::None, false, COLOR_MENU});
  statusText = MakeControl(statusPanel, WC_EDITW, "", WS_VISIBLE | ES_MULTILINE | ES_CENTER | ES_READONLY,
                      {8, 16, 513, 33}, font, WS_EX_CLIENTEDGE);
  progressBar = MakeControl(statusPanel, PROGRESS_CLASSW, "", WS_VISIBLE, {8, 72, 513, 33}, nullptr);
  ::SendMessageW(progressBar, PBM_SETRANGE32, 0, 100);
  ::SendMessageW(progressBar, PBM_SETPOS, 0, 0);

  startButton = MakeControl(mainPanel, WC_BUTTONW, "Start", WS_VISIBLE | WS_TABSTOP, {16, 280, 89, 33}, font);
  exitButton = MakeControl(mainPanel, WC_BUTTONW, "Exit", WS_VISIBLE | WS_TABSTOP, {480, 280, 81, 33}, font);

  lampPanel = MakePanel(mainPanel, nullptr, 16, 168, 545, 89, font, {Bevel::Lowered, Bevel::None});
  connectedLamp = MakeLamp(lampPanel, 16, 16);
  connectedLabel = MakeCaption(lampPanel, "Connection Established", {40, 16, 141, 16}, font, SS_NOTIFY);
  tips_->Set(connectedLabel, "Indicating whether or not the connection to target is established");
  monitorRunningLamp = MakeLamp(lampPanel, 16, 48);
  monitorRunningLabel = MakeCaption(lampPanel, "DAEMON Running", {40, 48, 111, 16}, font);
  romFileSelectedLamp = MakeLamp(lampPanel, 200, 16);
  romFileSelectedLabel = MakeCaption(lampPanel, "ROM File Selected", {224, 16, 113, 16}, font);
  flashErasedLamp = MakeLamp(lampPanel, 200, 48);
  flashErasedLabel = MakeCaption(lampPanel, "Flash Memory Erased", {224, 48, 132, 16}, font);
  uploadingLamp = MakeLamp(lampPanel, 368, 16);
  uploadingLabel = MakeCaption(lampPanel, "Up Load in Progress", {392, 16, 123, 16}, font);
  uploadedLamp = MakeLamp(lampPanel, 368, 48);
  uploadedLabel = MakeCaption(lampPanel, "Up Load Completed", {392, 48, 121, 16}, font);

  portNameLabel = MakeCaption(mainPanel, "COM 1", {272, 8, 40, 16}, font);

  // Hidden and disabled until a load has completed; a face wider than the
  // one it was drawn in wraps the caption rather than cutting it.
  restartButton = MakeControl(mainPanel, WC_BUTTONW, "Restart Receiver", WS_TABSTOP | WS_DISABLED | BS_MULTILINE, {384, 280, 89, 33},
                        FormFont(12));
  changePortButton = MakeControl(mainPanel, WC_BUTTONW, "Change port...", WS_VISIBLE | WS_TABSTOP, {112, 280, 105, 33}, font);
  tips_->Set(changePortButton, "Back to the port window for another port or target kind");

  romFilePanel = MakePanel(window_, nullptr, 0, kDrawnHeight, kClientWidth, kFileRows - 1, font,
                     {Bevel::Raised, Bevel::Lowered});
  romFileLabel = MakeCaption(romFilePanel, "ROM file", {16, 9, 57, 16}, font);
  romFileField = MakeControl(romFilePanel, WC_EDITW, "", WS_VISIBLE | ES_AUTOHSCROLL | ES_READONLY, {80, 6, 385, 22}, font,
                      WS_EX_CLIENTEDGE);
  chooseRomFileButton = MakeControl(romFilePanel, WC_BUTTONW, "Choose...", WS_VISIBLE | WS_TABSTOP, {472, 5, 85, 24}, font);
  tips_->Set(chooseRomFileButton, "Choose the ROM file; a file dropped on the window is taken too");
  romFileCheckLabel = MakeReportLabel(romFilePanel, 32, 16, 80, 477);

  reportPanel = MakePanel(window_, nullptr, 0, kDrawnHeight + kFileRows, kClientWidth, kReportRows - 3, font,
                     {Bevel::Raised, Bevel::Lowered});
  summaryLabel = MakeReportLabel(reportPanel, 6, 16);
  flashStateLabel = MakeReportLabel(reportPanel, 24, 16);
  failureCauseLabel = MakeReportLabel(reportPanel, 42, 32);

  ::DragAcceptFiles(window_, TRUE);

  checker_ = std::make_unique<RomFileChecker>(stages.checkRomFile, [this](RomFileAnswer a) {
    // Answered on the window thread; an answer for another file or kind
    // than the window now has is of no use there.
    ui_.Post([this, a = std::move(a)] {
      if (!checker_->Accept(a)) return;
      if (a.path == state_.RomName() && a.kind == controller_->Choice().kind) RomFileChecked(a.ok, a.line);
    });
  });

  theLoaderWindow = this;
  // Built last: its constructor paints the lamps through this window.
  controller_ = std::make_unique<LoadController>(*this, std::move(choice), std::move(stages));
  state_.UseController(*controller_);
  SetText(romFileField, RomFileShown());
  tips_->Set(romFileField, RomFileShown());
}

LoaderWindow::~LoaderWindow() {
  // Workers still inside a window change are let go first; then the
  // controller's own shutdown waits for them and frees the port.
  ui_.Close();
  if (controller_) controller_->Exit();
  controller_.reset();
  // A check still reading a file is waited for before the window goes.
  checker_.reset();
  if (theLoaderWindow == this) theLoaderWindow = nullptr;
}

HWND LoaderWindow::LampFor(Lamp lamp) const {
  switch (lamp) {
    case Lamp::kConnected: return connectedLamp;
    case Lamp::kMonitorRunning: return monitorRunningLamp;
    case Lamp::kRomFileSelected: return romFileSelectedLamp;
    case Lamp::kFlashErased: return flashErasedLamp;
    case Lamp::kUploading: return uploadingLamp;
    case Lamp::kUploaded: return uploadedLamp;
  }
  return nullptr;
}

void LoaderWindow::Show() {
  CentreOnScreen(window_);
  ::ShowWindow(window_, SW_SHOW);
  ::SetForegroundWindow(window_);
  ::SetFocus(::IsWindowEnabled(startButton) ? startButton : window_);
}

void LoaderWindow::OnStartClicked() { PressStart(false); }
void LoaderWindow::AutomaticStart() { PressStart(true); }

void LoaderWindow::PressStart(bool automatic) {
  const LoaderWindowState::Press press = state_.PressStart(automatic);
  if (press == LoaderWindowState::Press::Refused) return;
  if (press == LoaderWindowState::Press::BeganLoad) {
    ShowReport({}, {});
    SetRow(summaryLabel, {});
  }
  UpdateButtons();
}

void LoaderWindow::OnExitClicked() { controller_->Exit(); }
void LoaderWindow::OnClosed() { controller_->Exit(); }
void LoaderWindow::OnTick() { controller_->Tick(); }

void LoaderWindow::OnRestartClicked() {
  controller_->RestartReceiver();
  UpdateButtons();
}

void LoaderWindow::OnChangePortClicked() {
  if (!Idle() || !thePortWindow) return;
  ::ShowWindow(window_, SW_HIDE);
  thePortWindow->Reopen();
}

void LoaderWindow::OnChooseRomFileClicked() {
  if (!Idle()) return;
  const std::string folder = Utf8FromPath(PathFromUtf8(RomFileShown()).parent_path());
  const std::string file = ChooseExistingFile(
      window_, "ROM file",
      {{"ROM files (" + std::string(kRomFilePatterns) + ")", kRomFilePatterns}, {"All files (*)", "*"}}, folder);
  if (!file.empty()) ChooseRomFile(file);
}

std::string LoaderWindow::RomFileShown() const { return AbsolutePathOf(state_.RomName()); }

bool LoaderWindow::ChooseRomFile(const std::string& path) {
  if (!Idle()) return false;
  if (!state_.TakeRomFile(path)) {
    SetRow(romFileCheckLabel, texts::PathTooLong(path));
    return false;
  }
  const std::string shown = RomFileShown();
  SetText(romFileField, shown);
  tips_->Set(romFileField, shown);
  // The file's own name is the part worth seeing.
  const auto end = static_cast<LPARAM>(::GetWindowTextLengthW(romFileField));
  ::SendMessageW(romFileField, EM_SETSEL, static_cast<WPARAM>(end), end);
  ::SendMessageW(romFileField, EM_SCROLLCARET, 0, 0);
  if (store_) RememberedFields::SaveRomFile(*store_, shown);
  ClearLastResult();
  // A hidden window is checked when the port window's OK shows it, for the
  // kind chosen there.
  if (Visible()) CheckRomFile();
  return true;
}

void LoaderWindow::ChoiceChanged() {
  if (state_.TakeChoice()) ClearLastResult();
  CheckRomFile();
}

void LoaderWindow::ClearLastResult() {
  if (!state_.ForgetLastResult()) return;
  if (!Text(statusText).empty()) SetText(statusText, "");
  ShowReport({}, {});
  SetRow(summaryLabel, {});
}

void LoaderWindow::CheckRomFile() {
  if (!state_.BeginCheck()) return;
  SetText(romFileCheckLabel, texts::kChecking);
  tips_->Set(romFileCheckLabel, {});
  const LoadChoice choice = controller_->Choice();
  checker_->Check(state_.RomName(), choice.kind, choice.flashRange);
  ShowHint();
}

void LoaderWindow::RomFileChecked(bool ok, const std::string& line) {
  SetRow(romFileCheckLabel, line);
  // The lamp tells whether the file passed.
  state_.Checked(ok);
  ShowHint();
  if (changed) changed();
}

void LoaderWindow::ShowHint() {
  if (const std::optional<std::string> hint = state_.Hint(checker_->Pending())) SetRow(summaryLabel, *hint);
}

bool LoaderWindow::Idle() const { return state_.Idle(); }

void LoaderWindow::Dropped(HDROP drop) {
  // One file, and only while no stage holds the line.
  if (::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1 && Idle()) {
    const UINT n = ::DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring file(static_cast<size_t>(n) + 1, L'\0');
    ::DragQueryFileW(drop, 0, file.data(), n + 1);
    ChooseRomFile(Utf8FromWide(file.c_str()));
  }
  ::DragFinish(drop);
}

void LoaderWindow::ShowPortName(const std::string& name) {
  SetText(portNameLabel, name);
  WidenToText(portNameLabel, 40);
  RepaintNow(mainPanel);
}

void LoaderWindow::SetRow(HWND label, const std::string& text) {
  // The tool tip carries the whole text where the row does not hold it.
  SetText(label, text);
  tips_->Set(label, text);
}

void LoaderWindow::Apply(std::function<void()> change) {
  // Copies only: a worker released by Close may leave before a change that
  // was already running ends.
  ui_.Run([this, change = std::move(change)] {
    change();
    if (changed) changed();
  });
}

void LoaderWindow::SetStatus(const std::string& text) {
  Apply([this, text] {
    SetText(statusText, text);
    ::UpdateWindow(statusText);
  });
}

void LoaderWindow::SetLamp(Lamp lamp, bool on) {
  Apply([this, lamp, on] {
    if (HWND shape = LampFor(lamp)) SetLampColour(shape, state_.SetLamp(lamp, on));
  });
}

void LoaderWindow::SetLampFailed(Lamp lamp, bool failed) {
  Apply([this, lamp, failed] {
    if (HWND shape = LampFor(lamp)) SetLampColour(shape, state_.SetLampFailed(lamp, failed));
  });
}

void LoaderWindow::SetProgressRange(int32_t min, int32_t max) {
  Apply([this, min, max] {
    // An empty range (a ROM file without lines) is shown as an empty bar.
    ::SendMessageW(progressBar, PBM_SETRANGE32, static_cast<WPARAM>(min), max > min ? max : min + 1);
    ::UpdateWindow(progressBar);
  });
}

void LoaderWindow::SetProgressPosition(int32_t position) {
  Apply([this, position] {
    ::SendMessageW(progressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    ::UpdateWindow(progressBar);
  });
}

void LoaderWindow::SetProgressVisible(bool visible) {
  Apply([this, visible] {
    ::ShowWindow(progressBar, visible ? SW_SHOWNA : SW_HIDE);
    ::EnableWindow(progressBar, TRUE);
    RepaintNow(statusPanel);
  });
}

void LoaderWindow::SetTransferProgress(const TransferProgress& progress) {
  Apply([this, progress] {
    SetRow(summaryLabel, state_.Transfer(progress));
    ::UpdateWindow(summaryLabel);
  });
}

void LoaderWindow::UpdateButtons() {
  const LoaderButtons buttons = state_.Buttons();
  ::EnableWindow(startButton, buttons.start);
  ::EnableWindow(restartButton, buttons.restart);
  ::EnableWindow(chooseRomFileButton, buttons.chooseRomFile);
  ::EnableWindow(changePortButton, buttons.changePort);
  // A file dragged over the window while a stage holds the line is refused.
  ::DragAcceptFiles(window_, buttons.chooseRomFile);
  ::UpdateWindow(startButton);
  ::UpdateWindow(restartButton);
  ::UpdateWindow(chooseRomFileButton);
  ::UpdateWindow(changePortButton);
}

void LoaderWindow::SetStartEnabled(bool enabled) {
  Apply([this, enabled] {
    state_.SetStartEnabled(enabled);
    UpdateButtons();
  });
}

void LoaderWindow::SetRestartEnabled(bool enabled) {
  // Restart Receiver is hidden until a load has completed, then stays shown.
  Apply([this, enabled] {
    state_.SetRestartEnabled(enabled);
    if (enabled) ::ShowWindow(restartButton, SW_SHOWNA);
    UpdateButtons();
  });
}

void LoaderWindow::BusyChanged() {
  // Busy() is read here rather than passed: a worker's release of the link
  // may be applied after the window thread has started the next stage.
  Apply([this] { UpdateButtons(); });
}

void LoaderWindow::LoadEnded(const LoadReport& report) {
  Apply([this, report] {
    const LoadEndRows rows = state_.Ended(report);
    ShowReport(rows.flash, rows.cause);
    // The Start's own check refused the file: its row says so too.
    if (rows.romFile) SetRow(romFileCheckLabel, *rows.romFile);
    if (rows.counts) SetRow(summaryLabel, *rows.counts);
  });
}

void LoaderWindow::ShowReport(const std::string& flash, const std::string& cause) {
  SetRow(flashStateLabel, flash);
  SetRow(failureCauseLabel, cause);
  RepaintNow(reportPanel);
}

void LoaderWindow::SetTickTimerEnabled(bool enabled) {
  Apply([this, enabled] {
    tickTimerEnabled_ = enabled;
    if (enabled) {
      ::SetTimer(window_, tickTimer, kTickInterval, nullptr);
    } else {
      ::KillTimer(window_, tickTimer);
    }
  });
}

void LoaderWindow::ShowFatalError() {
  Apply([this] {
    // Only Continue is left: a Start behind the window would load again.
    state_.SetFatal();
    UpdateButtons();
    if (theFatalWindow) theFatalWindow->ShowModal();
  });
}

void LoaderWindow::Close() {
  if (ui_.Closed()) return;  // Exit, the close box and the window's end all come here
  ui_.Close();
  if (thePortWindow) thePortWindow->Close();
}

void LoaderWindow::CloseProgram() {
  // From a worker this only queues the close: the worker must not wait for
  // the window thread that is about to stop serving it.
  if (ui_.OnWindowThread()) {
    Close();
  } else if (!ui_.Closed()) {
    ::PostMessageW(window_, kCloseProgram, 0, 0);
  }
}

void LoaderWindow::Command(HWND control, WORD code) {
  if (code != BN_CLICKED) return;
  if (control == startButton) return OnStartClicked();
  if (control == exitButton) return OnExitClicked();
  if (control == restartButton) return OnRestartClicked();
  if (control == changePortButton) return OnChangePortClicked();
  if (control == chooseRomFileButton) return OnChooseRomFileClicked();
}

LRESULT LoaderWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (lp != 0) Command(reinterpret_cast<HWND>(lp), HIWORD(wp));
      return 0;
    case WM_TIMER:
      if (wp == tickTimer) {
        // One-shot: disarmed before the tick, which may arm it again.
        ::KillTimer(window_, tickTimer);
        tickTimerEnabled_ = false;
        OnTick();
      }
      return 0;
    case WM_DROPFILES:
      Dropped(reinterpret_cast<HDROP>(wp));
      return 0;
    case kCloseProgram:
      Close();
      return 0;
    case WM_CLOSE:
      ::ShowWindow(window_, SW_HIDE);
      OnClosed();
      return 0;
    default:
      break;
  }
  return Form::Handle(msg, wp, lp);
}

}  // namespace vadra::win32
