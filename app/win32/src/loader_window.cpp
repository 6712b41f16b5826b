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

  Panel1 = MakePanel(window_, nullptr, 0, 0, kClientWidth, 337, font, {Bevel::Raised, Bevel::Lowered});
  // clMenu, the group's own colour rather than the window's.
  GroupBox1 = MakePanel(Panel1, "Status ", 16, 24, 545, 137, font, {Bevel::None, Bevel::None, true, COLOR_MENU});
  Panel2 = MakePanel(GroupBox1, nullptr, 8, 16, 529, 113, font, {Bevel::Lowered, Bevel::None, false, COLOR_MENU});
  Memo1 = MakeControl(Panel2, WC_EDITW, "", WS_VISIBLE | ES_MULTILINE | ES_CENTER | ES_READONLY,
                      {8, 16, 513, 33}, font, WS_EX_CLIENTEDGE);
  ProgressBar1 = MakeControl(Panel2, PROGRESS_CLASSW, "", WS_VISIBLE, {8, 72, 513, 33}, nullptr);
  ::SendMessageW(ProgressBar1, PBM_SETRANGE32, 0, 100);
  ::SendMessageW(ProgressBar1, PBM_SETPOS, 0, 0);

  Button1 = MakeControl(Panel1, WC_BUTTONW, "Start", WS_VISIBLE | WS_TABSTOP, {16, 280, 89, 33}, font);
  Button4 = MakeControl(Panel1, WC_BUTTONW, "Exit", WS_VISIBLE | WS_TABSTOP, {480, 280, 81, 33}, font);

  Panel3 = MakePanel(Panel1, nullptr, 16, 168, 545, 89, font, {Bevel::Lowered, Bevel::None});
  Shape1 = MakeLamp(Panel3, 16, 16);
  Label1 = MakeCaption(Panel3, "Connection Established", {40, 16, 141, 16}, font, SS_NOTIFY);
  tips_->Set(Label1, "Indicating whether or not the connection to target is established");
  Shape2 = MakeLamp(Panel3, 16, 48);
  Label2 = MakeCaption(Panel3, "DAEMON Running", {40, 48, 111, 16}, font);
  Shape3 = MakeLamp(Panel3, 200, 16);
  Label3 = MakeCaption(Panel3, "ROM File Selected", {224, 16, 113, 16}, font);
  Shape4 = MakeLamp(Panel3, 200, 48);
  Label4 = MakeCaption(Panel3, "Flash Memory Erased", {224, 48, 132, 16}, font);
  Shape5 = MakeLamp(Panel3, 368, 16);
  Label5 = MakeCaption(Panel3, "Up Load in Progress", {392, 16, 123, 16}, font);
  Shape6 = MakeLamp(Panel3, 368, 48);
  Label6 = MakeCaption(Panel3, "Up Load Completed", {392, 48, 121, 16}, font);

  Label7 = MakeCaption(Panel1, "COM 1", {272, 8, 40, 16}, font);

  // Hidden and disabled until a load has completed; a face wider than the
  // one it was drawn in wraps the caption rather than cutting it.
  Button6 = MakeControl(Panel1, WC_BUTTONW, "Restart Receiver", WS_TABSTOP | WS_DISABLED | BS_MULTILINE, {384, 280, 89, 33},
                        FormFont(12));

  Panel5 = MakePanel(window_, nullptr, 0, kDrawnHeight, kClientWidth, kFileRows - 1, font,
                     {Bevel::Raised, Bevel::Lowered});
  Label10 = MakeCaption(Panel5, "ROM file", {16, 9, 57, 16}, font);
  Edit1 = MakeControl(Panel5, WC_EDITW, "", WS_VISIBLE | ES_AUTOHSCROLL | ES_READONLY, {80, 6, 385, 22}, font,
                      WS_EX_CLIENTEDGE);
  Button7 = MakeControl(Panel5, WC_BUTTONW, "Choose...", WS_VISIBLE | WS_TABSTOP, {472, 5, 85, 24}, font);
  tips_->Set(Button7, "Choose the ROM file; a file dropped on the window is taken too");
  Label11 = MakeReportLabel(Panel5, 32, 16, 80, 477);

  Panel4 = MakePanel(window_, nullptr, 0, kDrawnHeight + kFileRows, kClientWidth, kReportRows - 3, font,
                     {Bevel::Raised, Bevel::Lowered});
  Label12 = MakeReportLabel(Panel4, 6, 16);
  Label8 = MakeReportLabel(Panel4, 24, 16);
  Label9 = MakeReportLabel(Panel4, 42, 32);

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
  SetText(Edit1, RomFileShown());
  tips_->Set(Edit1, RomFileShown());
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

HWND LoaderWindow::Shape(int n) const {
  switch (n) {
    case 1: return Shape1;
    case 2: return Shape2;
    case 3: return Shape3;
    case 4: return Shape4;
    case 5: return Shape5;
    case 6: return Shape6;
    default: return nullptr;
  }
}

void LoaderWindow::Show() {
  CentreOnScreen(window_);
  ::ShowWindow(window_, SW_SHOW);
  ::SetForegroundWindow(window_);
  ::SetFocus(::IsWindowEnabled(Button1) ? Button1 : window_);
}

void LoaderWindow::Button1Click() { PressStart(false); }
void LoaderWindow::AutomaticStart() { PressStart(true); }

void LoaderWindow::PressStart(bool automatic) {
  const LoaderWindowState::Press press = state_.PressStart(automatic);
  if (press == LoaderWindowState::Press::Refused) return;
  if (press == LoaderWindowState::Press::BeganLoad) {
    ShowReport({}, {});
    SetRow(Label12, {});
  }
  UpdateButtons();
}

void LoaderWindow::Button4Click() { controller_->Exit(); }
void LoaderWindow::FormClose() { controller_->Exit(); }
void LoaderWindow::Timer1Timer() { controller_->Tick(); }

void LoaderWindow::Button6Click() {
  controller_->RestartReceiver();
  UpdateButtons();
}

void LoaderWindow::Button7Click() {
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
    SetRow(Label11, texts::PathTooLong(path));
    return false;
  }
  const std::string shown = RomFileShown();
  SetText(Edit1, shown);
  tips_->Set(Edit1, shown);
  // The file's own name is the part worth seeing.
  const auto end = static_cast<LPARAM>(::GetWindowTextLengthW(Edit1));
  ::SendMessageW(Edit1, EM_SETSEL, static_cast<WPARAM>(end), end);
  ::SendMessageW(Edit1, EM_SCROLLCARET, 0, 0);
  if (store_) RememberedFields::SaveRomFile(*store_, shown);
  // A hidden window is checked when the port window's OK shows it, for the
  // kind chosen there.
  if (Visible()) CheckRomFile();
  return true;
}

void LoaderWindow::ChoiceChanged() { CheckRomFile(); }

void LoaderWindow::CheckRomFile() {
  if (!state_.BeginCheck()) return;
  SetText(Label11, texts::kChecking);
  tips_->Set(Label11, {});
  const LoadChoice choice = controller_->Choice();
  checker_->Check(state_.RomName(), choice.kind, choice.flashRange);
  ShowHint();
}

void LoaderWindow::RomFileChecked(bool ok, const std::string& line) {
  SetRow(Label11, line);
  // The lamp tells whether the file passed.
  state_.Checked(ok);
  ShowHint();
  if (changed) changed();
}

void LoaderWindow::ShowHint() {
  if (const std::optional<std::string> hint = state_.Hint(checker_->Pending())) SetRow(Label12, *hint);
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
  SetText(Label7, name);
  WidenToText(Label7, 40);
  RepaintNow(Panel1);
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
    SetText(Memo1, text);
    ::UpdateWindow(Memo1);
  });
}

void LoaderWindow::SetLamp(Lamp lamp, bool on) {
  Apply([this, lamp, on] {
    if (HWND shape = Shape(static_cast<int>(lamp))) SetLampColour(shape, LampColourFor(on));
  });
}

void LoaderWindow::SetProgressRange(int32_t min, int32_t max) {
  Apply([this, min, max] {
    // An empty range (a ROM file without lines) is shown as an empty bar.
    ::SendMessageW(ProgressBar1, PBM_SETRANGE32, static_cast<WPARAM>(min), max > min ? max : min + 1);
    ::UpdateWindow(ProgressBar1);
  });
}

void LoaderWindow::SetProgressPosition(int32_t position) {
  Apply([this, position] {
    ::SendMessageW(ProgressBar1, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    ::UpdateWindow(ProgressBar1);
  });
}

void LoaderWindow::SetProgressVisible(bool visible) {
  Apply([this, visible] {
    ::ShowWindow(ProgressBar1, visible ? SW_SHOWNA : SW_HIDE);
    ::EnableWindow(ProgressBar1, TRUE);
    RepaintNow(Panel2);
  });
}

void LoaderWindow::SetTransferProgress(const TransferProgress& progress) {
  Apply([this, progress] {
    SetRow(Label12, state_.Transfer(progress));
    ::UpdateWindow(Label12);
  });
}

void LoaderWindow::UpdateButtons() {
  const LoaderButtons buttons = state_.Buttons();
  ::EnableWindow(Button1, buttons.start);
  ::EnableWindow(Button6, buttons.restart);
  ::EnableWindow(Button7, buttons.chooseRomFile);
  // A file dragged over the window while a stage holds the line is refused.
  ::DragAcceptFiles(window_, buttons.chooseRomFile);
  ::UpdateWindow(Button1);
  ::UpdateWindow(Button6);
  ::UpdateWindow(Button7);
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
    if (enabled) ::ShowWindow(Button6, SW_SHOWNA);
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
    if (rows.romFile) SetRow(Label11, *rows.romFile);
    if (rows.counts) SetRow(Label12, *rows.counts);
  });
}

void LoaderWindow::ShowReport(const std::string& flash, const std::string& cause) {
  SetRow(Label8, flash);
  SetRow(Label9, cause);
  RepaintNow(Panel4);
}

void LoaderWindow::SetTickTimerEnabled(bool enabled) {
  Apply([this, enabled] {
    timer1Enabled_ = enabled;
    if (enabled) {
      ::SetTimer(window_, Timer1, kTimer1Interval, nullptr);
    } else {
      ::KillTimer(window_, Timer1);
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
  if (control == Button1) return Button1Click();
  if (control == Button4) return Button4Click();
  if (control == Button6) return Button6Click();
  if (control == Button7) return Button7Click();
}

LRESULT LoaderWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (lp != 0) Command(reinterpret_cast<HWND>(lp), HIWORD(wp));
      return 0;
    case WM_TIMER:
      if (wp == Timer1) {
        // One-shot: disarmed before the tick, which may arm it again.
        ::KillTimer(window_, Timer1);
        timer1Enabled_ = false;
        Timer1Timer();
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
      FormClose();
      return 0;
    default:
      break;
  }
  return Form::Handle(msg, wp, lp);
}

}  // namespace vadra::win32
