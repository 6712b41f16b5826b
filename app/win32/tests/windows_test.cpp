// The three windows under Wine, driven through their messages as the
// operator would: their layout against the drawn forms, the port window's
// choice, whole loads against the in-process simulated board, Exit during a
// load, the remembered choice, a dropped ROM file and the fatal-error window.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_stages.h"
#include "rom_fixture.h"
#include "vadra/app/load_controller.h"
#include "vadra/app/status_texts.h"
#include "vadra/link/port_names.h"
#include "vadra/sim/simulated_target.h"
#include "vadra/win32/form_look.h"
#include "vadra/win32/lamp.h"
#include "vadra/win32/panel.h"
#include "vadra/win32/program.h"
#include "vadra/win32/registry_store.h"
#include "vadra/win32/fatal_window.h"
#include "vadra/win32/loader_window.h"
#include "vadra/win32/port_window.h"
#include "vadra/win32/ui_call.h"
#include "window_driver.h"

using namespace vadra;
using namespace vadra::win32;
using namespace std::chrono_literals;
using vadra::win32::drive::Click;
using vadra::win32::drive::ServeUntil;
namespace drive = vadra::win32::drive;

namespace {

constexpr auto kLoadLimit = 120s;
constexpr char kNoBreak[] = "\u00A0";

bool AllLamps(LoaderWindow& f, LampColour c) {
  for (int n = 1; n <= kLampCount; ++n) {
    if (!(LampColourOf(f.LampFor(static_cast<Lamp>(n))) == c)) return false;
  }
  return true;
}

bool Shown(HWND control) { return ::IsWindowVisible(control) != FALSE; }
bool Usable(HWND control) { return ::IsWindowEnabled(control) != FALSE; }
int ProgressPosition(LoaderWindow& f) { return static_cast<int>(::SendMessageW(f.progressBar, PBM_GETPOS, 0, 0)); }
int ProgressMaximum(LoaderWindow& f) { return static_cast<int>(::SendMessageW(f.progressBar, PBM_GETRANGE, FALSE, 0)); }

// The kind chosen in the port window's list, as a selection there tells it.
void ChooseKind(PortWindow& f1, int kind) {
  ::SendMessageW(f1.kindCombo, CB_SETCURSEL, static_cast<WPARAM>(kind - 1), 0);
  ::SendMessageW(f1.Window(), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(f1.kindCombo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(f1.kindCombo));
}

LOGFONTW FontOf(HWND control) {
  LOGFONTW lf{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)), sizeof lf, &lf);
  return lf;
}

std::string Plain(std::string text) {
  for (size_t at; (at = text.find(kNoBreak)) != std::string::npos;) text.replace(at, 2, " ");
  return text;
}

// A load finished: the controller let go of the line and the report is shown.
bool LoadOver(LoaderWindow& f5) { return !f5.Controller().Busy() && !Text(f5.flashStateLabel).empty(); }

// The lamps as "WGRWWW": white, green, red.
std::string Lamps(LoaderWindow& f5) {
  std::string s;
  for (int n = 1; n <= kLampCount; ++n) {
    const LampColour c = LampColourOf(f5.LampFor(static_cast<Lamp>(n)));
    s += c == kLampOn ? 'G' : c == kLampFailed ? 'R' : c == kLampOff ? 'W' : '?';
  }
  return s;
}

// OK with what the port window shows (when the loader window is not up
// yet), the window's own check of the ROM file answered, then Start, until
// the load has ended.
bool LoadOnce(LoaderWindows& w) {
  LoaderWindow& f5 = *w.loaderWindow;
  if (!f5.Visible()) Click(w.portWindow->okButton);
  if (!ServeUntil([&] { return Usable(f5.startButton) && !f5.RomFileCheckPending(); })) return false;
  Click(f5.startButton);
  return ServeUntil([&] { return LoadOver(f5); });
}

// Answers each message box the window thread opens while it lives with OK,
// keeping its text, so that a step that warns never holds a test in the
// box's own loop (the timer is served there).
class MessageBoxes {
 public:
  MessageBoxes() {
    current_ = this;
    timer_ = ::SetTimer(nullptr, 0, 20, &MessageBoxes::Tick);
  }
  ~MessageBoxes() {
    ::KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  std::vector<std::string> texts;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    ::EnumThreadWindows(::GetCurrentThreadId(), &MessageBoxes::Answer, 0);
  }
  static BOOL CALLBACK Answer(HWND box, LPARAM) {
    wchar_t name[16]{};
    ::GetClassNameW(box, name, 16);
    if (std::wstring(name) != L"#32770" || !::IsWindowVisible(box) || current_->answered_ == box) return TRUE;
    // The box's message is its longest static text.
    std::string text;
    for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      ::GetClassNameW(child, name, 16);
      if (std::wstring(name) == L"Static" && Text(child).size() > text.size()) text = Text(child);
    }
    current_->texts.push_back(text);
    current_->answered_ = box;
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    return TRUE;
  }
  static inline MessageBoxes* current_ = nullptr;
  UINT_PTR timer_ = 0;
  HWND answered_ = nullptr;
};

// Where the quick stages fail.
using test::Failing;
using test::StagesFailingIn;

// A simulated board of kind 9 behind the windows, in a scratch directory
// holding its ROM file of `bytes` bytes; OK pressed with the defaults. The
// windows go first, so their workers end while the board lives.
struct BoardRig {
  drive::ScratchDir dir;
  std::unique_ptr<sim::SimulatedTarget> target;
  std::unique_ptr<LoaderWindows> windows;
  std::vector<std::string> statuses;
  int closes = 0;

  BoardRig(uint32_t bytes, bool paced) {
    const uint32_t base = sim::Board::FlashOf(9).first;
    vadra::testing::WriteRomFile("vadra.rom", base, bytes);
    sim::SimulatedTargetOptions options;
    options.pacing = paced;
    target = std::make_unique<sim::SimulatedTarget>(options);
    windows = std::make_unique<LoaderWindows>(DefaultLoadStages(), std::string(), target->DriverFactory(), true);
    windows->portWindow->closed = [this] { ++closes; };
    Watch([] {});
    Click(windows->portWindow->okButton);
  }
  ~BoardRig() {
    windows.reset();
    target.reset();
  }
  LoaderWindow& f5() { return *windows->loaderWindow; }
  // `also` runs at each change the window applies, while its worker waits.
  void Watch(std::function<void()> also) {
    windows->loaderWindow->changed = [this, also] {
      // Each text the status line showed, once, in order.
      const std::string text = Text(windows->loaderWindow->statusText);
      if (!text.empty() && (statuses.empty() || statuses.back() != text)) statuses.push_back(text);
      also();
    };
  }
};

}  // namespace

TEST(win32Windows, LayoutAsDrawn) {
  LoaderWindows w(vadra::test::QuickStages());
  PortWindow& f1 = *w.portWindow;
  FatalWindow& f4 = *w.fatalWindow;
  LoaderWindow& f5 = *w.loaderWindow;
  struct Row {
    const char* name;
    HWND control;
    HWND parent;
    Place at;
    bool caption;  // may only be wider
  };
  const Row rows[] = {
      {"PortWindow.okButton", f1.okButton, f1.Window(), {80, 296, 73, 33}, false},
      {"PortWindow.portGroup", f1.portGroup, f1.Window(), {8, 16, 209, 193}, false},
      {"PortWindow.portButton1", f1.PortButton(1), f1.portGroup, {8, 16, 73, 25}, false},
      {"PortWindow.portButton7", f1.PortButton(7), f1.portGroup, {8, 160, 57, 17}, false},
      {"PortWindow.portButton10", f1.PortButton(10), f1.portGroup, {72, 64, 65, 25}, false},
      {"PortWindow.portButton20", f1.PortButton(20), f1.portGroup, {136, 136, 65, 25}, false},
      {"PortWindow.kindLabel", f1.kindLabel, f1.Window(), {16, 220, 65, 16}, true},
      {"PortWindow.kindCombo", f1.kindCombo, f1.Window(), {88, 216, 129, 22}, false},
      {"PortWindow.monitorFileLabel", f1.monitorFileLabel, f1.Window(), {16, 244, 65, 16}, true},
      {"PortWindow.monitorFileField", f1.monitorFileField, f1.Window(), {88, 240, 105, 22}, false},
      {"PortWindow.chooseMonitorFileButton", f1.chooseMonitorFileButton, f1.Window(), {196, 240, 21, 22}, false},
      {"PortWindow.deviceLabel", f1.deviceLabel, f1.Window(), {16, 268, 65, 16}, true},
      {"PortWindow.deviceCombo", f1.deviceCombo, f1.Window(), {88, 264, 129, 22}, false},
      {"FatalWindow.messageText", f4.messageText, f4.Window(), {0, 0, 299, 97}, false},
      {"FatalWindow.continueButton", f4.continueButton, f4.Window(), {96, 112, 97, 33}, false},
      {"mainPanel", f5.mainPanel, f5.Window(), {0, 0, 573, 337}, false},
      {"statusGroup", f5.statusGroup, f5.mainPanel, {16, 24, 545, 137}, false},
      {"statusPanel", f5.statusPanel, f5.statusGroup, {8, 16, 529, 113}, false},
      {"statusText", f5.statusText, f5.statusPanel, {8, 16, 513, 33}, false},
      {"progressBar", f5.progressBar, f5.statusPanel, {8, 72, 513, 33}, false},
      {"startButton", f5.startButton, f5.mainPanel, {16, 280, 89, 33}, false},
      {"exitButton", f5.exitButton, f5.mainPanel, {480, 280, 81, 33}, false},
      {"lampPanel", f5.lampPanel, f5.mainPanel, {16, 168, 545, 89}, false},
      {"connectedLamp", f5.connectedLamp, f5.lampPanel, {16, 16, 17, 17}, false},
      {"connectedLabel", f5.connectedLabel, f5.lampPanel, {40, 16, 141, 16}, true},
      {"monitorRunningLamp", f5.monitorRunningLamp, f5.lampPanel, {16, 48, 17, 17}, false},
      {"monitorRunningLabel", f5.monitorRunningLabel, f5.lampPanel, {40, 48, 111, 16}, true},
      {"romFileSelectedLamp", f5.romFileSelectedLamp, f5.lampPanel, {200, 16, 17, 17}, false},
      {"romFileSelectedLabel", f5.romFileSelectedLabel, f5.lampPanel, {224, 16, 113, 16}, true},
      {"flashErasedLamp", f5.flashErasedLamp, f5.lampPanel, {200, 48, 17, 17}, false},
      {"flashErasedLabel", f5.flashErasedLabel, f5.lampPanel, {224, 48, 132, 16}, true},
      {"uploadingLamp", f5.uploadingLamp, f5.lampPanel, {368, 16, 17, 17}, false},
      {"uploadingLabel", f5.uploadingLabel, f5.lampPanel, {392, 16, 123, 16}, true},
      {"uploadedLamp", f5.uploadedLamp, f5.lampPanel, {368, 48, 17, 17}, false},
      {"uploadedLabel", f5.uploadedLabel, f5.lampPanel, {392, 48, 121, 16}, true},
      {"portNameLabel", f5.portNameLabel, f5.mainPanel, {272, 8, 40, 16}, true},
      {"restartButton", f5.restartButton, f5.mainPanel, {384, 280, 89, 33}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_NE(r.control, nullptr);
    EXPECT_EQ(::GetParent(r.control), r.parent);
    const Place got = PlaceOf(r.control);
    EXPECT_EQ(got.left, r.at.left);
    EXPECT_EQ(got.top, r.at.top);
    EXPECT_EQ(got.height, r.at.height);
    if (r.caption) {
      EXPECT_GE(got.width, r.at.width);
    } else {
      EXPECT_EQ(got.width, r.at.width);
    }
  }
  // The report rows lie below the drawn client area of 573 by 340, inside the window.
  EXPECT_EQ(f5.ClientSize().cx, 573);
  EXPECT_EQ(f5.ClientSize().cy, 476);
  EXPECT_GE(PlaceOf(f5.romFilePanel).top, 340);
  EXPECT_GT(PlaceOf(f5.reportPanel).top, PlaceOf(f5.romFilePanel).top);
  EXPECT_LE(PlaceOf(f5.reportPanel).top + PlaceOf(f5.reportPanel).height, 476);
  EXPECT_EQ(f1.ClientSize().cx, 225);
  EXPECT_EQ(f1.ClientSize().cy, 273 + 3 * 24);
  EXPECT_EQ(f4.ClientSize().cx, 299);
  EXPECT_EQ(f4.ClientSize().cy, 151);

  EXPECT_EQ(f1.Caption(), "Torvi_Load 1.4");
  EXPECT_EQ(f5.Caption(), "Vadra_Load v1.42");
  EXPECT_EQ(f4.Caption(), "");
  EXPECT_EQ(Text(f1.PortButton(1)), "COM1");
  EXPECT_EQ(Text(f1.PortButton(20)), "COM 20");
  EXPECT_EQ(Text(f5.statusGroup), "Status ");
  EXPECT_EQ(LookOf(f5.statusGroup)->colour, COLOR_MENU);
  // Close box only, not sizeable, on the port and loader windows; the
  // fatal-error window has the default sizeable frame.
  for (HWND win : {f1.Window(), f5.Window()}) {
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(win, GWL_STYLE));
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
  }
  EXPECT_TRUE(::GetWindowLongPtrW(f4.Window(), GWL_STYLE) & WS_THICKFRAME);

  struct FontRow {
    HWND control;
    LONG height;
  };
  for (const FontRow& f : {FontRow{f1.PortButton(5), -11}, FontRow{f4.messageText, -11}, FontRow{f5.romFileSelectedLabel, -13},
                           FontRow{f5.statusText, -13}, FontRow{f5.restartButton, -12}}) {
    const LOGFONTW lf = FontOf(f.control);
    EXPECT_EQ(lf.lfHeight, f.height);
    EXPECT_STREQ(lf.lfFaceName, L"MS Sans Serif");
  }

  // At start: the port window alone shown, COM1 chosen, every lamp white, the
  // status line empty and read-only, Restart Receiver hidden and disabled.
  EXPECT_TRUE(f1.Visible());
  EXPECT_FALSE(f5.Visible());
  EXPECT_FALSE(f4.Visible());
  EXPECT_EQ(::SendMessageW(f1.PortButton(1), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(::SendMessageW(f1.kindCombo, CB_GETCURSEL, 0, 0), 8);
  EXPECT_TRUE(AllLamps(f5, kLampOff));
  EXPECT_EQ(Text(f5.statusText), "");
  const auto memoStyle = static_cast<DWORD>(::GetWindowLongPtrW(f5.statusText, GWL_STYLE));
  EXPECT_TRUE(memoStyle & ES_READONLY);
  EXPECT_TRUE(memoStyle & ES_CENTER);
  EXPECT_FALSE(memoStyle & WS_TABSTOP);
  EXPECT_FALSE(Shown(f5.restartButton));
  EXPECT_FALSE(Usable(f5.restartButton));
  EXPECT_EQ(ProgressMaximum(f5), 100);
  EXPECT_FALSE(f5.TickTimerEnabled());
  EXPECT_FALSE(f5.ToolTipOf(f5.connectedLabel).empty());
  EXPECT_EQ(Text(f4.messageText),
            " FATAL ERROR !!!\nKormix excesses number of attempts allowed.\n"
            " Please re-cycle power on the targer,\n and restart Kormix again.\n");
  EXPECT_TRUE(::GetWindowLongPtrW(f4.messageText, GWL_STYLE) & ES_READONLY);
}

// Which port a click chooses, what the loader window shows for it, and when
// a click presses OK by itself.
TEST(win32Windows, PortChoice) {
  struct Case {
    const char* args;
    int port;
    bool pressesOk;
  };
  for (const Case& c : {Case{"", 3, false}, Case{"", 10, false}, Case{"", 20, false}, Case{"1", 1, true},
                        Case{"1", 2, true}, Case{"2", 3, false}, Case{"x", 1, false}}) {
    SCOPED_TRACE(std::string("args \"") + c.args + "\", port " + std::to_string(c.port));
    LoaderWindows w(vadra::test::QuickStages());
    // Set after the windows exist, so that no activation presses OK first.
    w.SetCommandArgs(c.args);
    Click(w.portWindow->PortButton(c.port));
    EXPECT_EQ(w.portWindow->PortIndex(), c.port - 1);
    EXPECT_EQ(Text(w.loaderWindow->portNameLabel), portNames[c.port - 1]);
    // The label grows to show the whole name.
    EXPECT_GE(PlaceOf(w.loaderWindow->portNameLabel).width, TextWidth(w.loaderWindow->portNameLabel, portNames[c.port - 1]));
    EXPECT_EQ(w.loaderWindow->Controller().Choice().port, c.pressesOk ? portNames[c.port - 1] : "COM1");
    EXPECT_EQ(w.loaderWindow->Visible(), c.pressesOk);
  }
}

TEST(win32Windows, OkHandsOnTheChoiceAndGoesAway) {
  struct Case {
    const char* args;
    int kind;
    int32_t baud;
    const char* device;
  };
  for (const Case& c : {Case{"", 9, 9600, ""}, Case{"", 10, 38400, ""}, Case{"x", 4, 9600, "\\\\.\\COM33"}}) {
    SCOPED_TRACE(std::string("kind ") + std::to_string(c.kind));
    LoaderWindows w(vadra::test::QuickStages(), c.args);
    PortWindow& f1 = *w.portWindow;
    ChooseKind(f1, c.kind);
    SetText(f1.deviceCombo, c.device);
    Click(f1.okButton);
    const LoadChoice choice = w.loaderWindow->Controller().Choice();
    EXPECT_EQ(choice.port, *c.device ? c.device : "COM1");
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.monitorBaud, c.baud);
    EXPECT_TRUE(w.loaderWindow->Visible());
    if (*c.args == '\0') {
      EXPECT_FALSE(f1.Visible());
    } else {
      // Shrunk to nothing but still shown, and the first OK pressed Start.
      EXPECT_TRUE(f1.Visible());
      EXPECT_EQ(f1.ClientSize().cx, 0);
      EXPECT_EQ(f1.ClientSize().cy, 0);
      EXPECT_TRUE(w.loaderWindow->Controller().Busy());
      EXPECT_TRUE(ServeUntil([&] { return LoadOver(*w.loaderWindow); }));
    }
  }
}

TEST(win32Windows, ArgumentTwoPressesPortAndOkOnActivation) {
  LoaderWindows w(vadra::test::QuickStages(), "2 anything");
  ::SetForegroundWindow(w.portWindow->Window());
  ::SetActiveWindow(w.portWindow->Window());
  ASSERT_TRUE(ServeUntil([&] { return w.loaderWindow->Visible(); }));
  EXPECT_EQ(w.portWindow->PortIndex(), 1);
  EXPECT_EQ(w.loaderWindow->Controller().Choice().port, portNames[1]);
  // The first port still shows as the chosen one.
  EXPECT_EQ(::SendMessageW(w.portWindow->PortButton(1), BM_GETCHECK, 0, 0), BST_CHECKED);
  // The first load runs by itself.
  ASSERT_TRUE(ServeUntil([&] { return w.loaderWindow->Controller().LastReport().outcome == LoadOutcome::Done; }));
  EXPECT_EQ(Text(w.loaderWindow->statusText), status::kCompleted);
}

// A whole load from Start to "Load file completed ...": every status in
// order, the lamps, the bar, the report rows, the board's flash, and Restart
// Receiver reaching the board.
TEST(win32Windows, WholeLoadAgainstTheSimulatedBoard) {
  constexpr uint32_t kBytes = 64 * 32;
  BoardRig rig(kBytes, false);
  LoaderWindow& f5 = rig.f5();
  ASSERT_TRUE(f5.Visible());
  ASSERT_TRUE(ServeUntil([&] { return !f5.RomFileCheckPending(); }));
  EXPECT_EQ(Plain(Text(f5.romFileCheckLabel)), "checked: 2 048 data bytes");
  EXPECT_EQ(Text(f5.summaryLabel), "Start loads vadra.rom into the kind 9 board on COM1.");

  Click(f5.startButton);
  EXPECT_FALSE(Usable(f5.startButton));
  ASSERT_TRUE(ServeUntil([&] { return LoadOver(f5) && Usable(f5.startButton); }, kLoadLimit))
      << Text(f5.statusText) << " / " << Text(f5.failureCauseLabel);
  const std::vector<std::string> expected{status::kInitializing, status::kConnecting, status::kLoadingDemon,
                                          status::kDemonRunning, status::kBlank,      status::kErasing,
                                          status::kErased,       "Loading vadra.rom", status::kCompleted};
  EXPECT_EQ(rig.statuses, expected);
  EXPECT_TRUE(AllLamps(f5, kLampOn));
  EXPECT_TRUE(Shown(f5.restartButton));
  EXPECT_TRUE(Usable(f5.restartButton));
  EXPECT_EQ(ProgressPosition(f5), ProgressMaximum(f5));
  // Kind 9's monitor is not known to read: nothing is read back.
  EXPECT_EQ(Text(f5.flashStateLabel), "flash written, not verified (this monitor's read command is not known)");
  EXPECT_EQ(Text(f5.failureCauseLabel), "");
  const std::string numbers = Plain(Text(f5.summaryLabel));
  EXPECT_TRUE(numbers.starts_with("2 048 of 2 048 bytes") &&
              numbers.ends_with(" not verified (this monitor's read command is not known)"))
      << numbers;
  EXPECT_EQ(f5.ToolTipOf(f5.summaryLabel), Text(f5.summaryLabel));

  std::vector<uint8_t> flash;
  const uint32_t base = sim::Board::FlashOf(9).first;
  ASSERT_TRUE(rig.target->board().Peek(base, kBytes, flash));
  for (uint32_t i = 0; i < kBytes; ++i) ASSERT_EQ(flash[i], vadra::testing::RomByte(base + i)) << i;

  Click(f5.restartButton);
  EXPECT_TRUE(ServeUntil([&] { return rig.target->State().restarts == 1u && Usable(f5.restartButton); }));
}

// The board switched off a quarter of the way into programming: the bytes
// written stay under the bar, beside the cause and the flash state, until
// the next Start.
TEST(win32Windows, SilentBoardLeavesBytesCauseAndFlash) {
  BoardRig rig(512 * 32, false);
  LoaderWindow& f5 = rig.f5();
  bool cut = false;
  rig.Watch([&] {
    if (!cut && Text(f5.statusText) == "Loading vadra.rom" && ProgressPosition(f5) * 4 >= ProgressMaximum(f5)) {
      cut = true;
      rig.target->Stop();
    }
  });
  Click(f5.startButton);
  ASSERT_TRUE(ServeUntil([&] { return LoadOver(f5); }, kLoadLimit));
  ASSERT_TRUE(cut);
  EXPECT_EQ(Text(f5.statusText), status::kRomError);
  const std::string written = Plain(Text(f5.summaryLabel));
  EXPECT_TRUE(written.ends_with(" of 16 384 bytes written")) << written;
  EXPECT_TRUE(Text(f5.flashStateLabel).starts_with("flash partly written: ")) << Text(f5.flashStateLabel);
  EXPECT_NE(Text(f5.failureCauseLabel).find("no answer"), std::string::npos) << Text(f5.failureCauseLabel);
  EXPECT_FALSE(AllLamps(f5, kLampOn));

  ASSERT_TRUE(ServeUntil([&] { return Usable(f5.startButton); }));
  Click(f5.startButton);
  EXPECT_EQ(Text(f5.summaryLabel), "");
  EXPECT_EQ(Text(f5.flashStateLabel), "");
  EXPECT_EQ(Text(f5.failureCauseLabel), "");
}

// Exit while blocks are being written: the program ends, and the window
// thread, waiting for the worker at once, sees it end and the port released
// within half a second (a worker inside a window change is let go, so the
// wait cannot hold both).
TEST(win32Windows, ExitDuringProgrammingEndsWithinHalfASecond) {
  BoardRig rig(2048 * 32, true);
  LoaderWindow& f5 = rig.f5();
  Click(f5.startButton);
  ASSERT_TRUE(ServeUntil([&] { return Text(f5.statusText) == "Loading vadra.rom" && ProgressPosition(f5) > 3; },
                         kLoadLimit));
  const auto pressed = std::chrono::steady_clock::now();
  Click(f5.exitButton);
  EXPECT_EQ(rig.closes, 1);
  EXPECT_TRUE(f5.Controller().Shutdown(kWorkerStopBound));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
  EXPECT_LT(took.count(), 500);
  EXPECT_FALSE(rig.target->PortOpen());
  EXPECT_EQ(std::count(rig.statuses.begin(), rig.statuses.end(), std::string(status::kCompleted)), 0);
}

// Port, kind and ROM file come back in the next run from the registry key
// the windows were given; a name that is no COM row comes back in the
// device row, a kind that is none is left out.
TEST(win32Windows, ChoiceIsRememberedInTheRegistry) {
  drive::ScratchDir dir;
  const std::string rom = dir.File("receiver.s19");
  vadra::testing::WriteRomFile(rom, 0xC00000, 128);
  auto store = std::make_shared<RegistryStore>(L"Software\\vadra-load-test-" + std::to_wstring(::GetCurrentProcessId()));
  store->Remove();
  {
    LoaderWindows w(vadra::test::QuickStages(), {}, {}, false, store);
    Click(w.portWindow->PortButton(12));
    ChooseKind(*w.portWindow, 10);
    Click(w.portWindow->okButton);
    EXPECT_TRUE(w.loaderWindow->ChooseRomFile(rom));
  }
  EXPECT_EQ(store->Read("port"), portNames[11]);
  EXPECT_EQ(store->Read("kind"), "10");
  {
    LoaderWindows again(vadra::test::QuickStages(), {}, {}, false, store);
    EXPECT_EQ(::SendMessageW(again.portWindow->PortButton(12), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(again.portWindow->PortIndex(), 11);
    EXPECT_EQ(again.portWindow->Kind(), 10);
    EXPECT_EQ(again.portWindow->MonitorBaud(), 38400);
    EXPECT_EQ(Text(again.loaderWindow->romFileField), rom);
    Click(again.portWindow->okButton);
    EXPECT_EQ(again.loaderWindow->Controller().Choice().port, portNames[11]);
    EXPECT_EQ(again.loaderWindow->Controller().RomFileToLoad(), rom);
  }
  store->Write("port", "\\\\.\\COM33");
  store->Write("kind", "42");
  store->Write("monitorFile", dir.File("mon.s19"));
  {
    LoaderWindows odd(vadra::test::QuickStages(), {}, {}, false, store);
    EXPECT_EQ(odd.portWindow->PortIndex(), 0);
    EXPECT_EQ(Text(odd.portWindow->deviceCombo), "\\\\.\\COM33");
    EXPECT_EQ(odd.portWindow->PortName(), "\\\\.\\COM33");
    EXPECT_EQ(Text(odd.loaderWindow->portNameLabel), "\\\\.\\COM33");
    EXPECT_EQ(odd.portWindow->Kind(), 9);
    EXPECT_EQ(Text(odd.portWindow->monitorFileField), dir.File("mon.s19"));
  }
  EXPECT_TRUE(store->Remove());
}

// A file dropped on the loader window is checked and loaded by the next
// Start; two files at once, or a drop while a stage holds the line, are not
// taken.
TEST(win32Windows, DroppedFileIsTakenWhileTheLineIsFree) {
  drive::ScratchDir dir;
  vadra::testing::WriteRomFile("vadra.rom", 0xC00000, 128);
  const std::string dropped = dir.File("receiver-3.mot");
  vadra::testing::WriteRomFile(dropped, 0xC00000, 512);
  auto programmed = std::make_shared<std::string>();
  vadra::test::Gate gate;
  LoadStages stages = vadra::test::QuickStages();
  stages.checkRomFile = DefaultLoadStages().checkRomFile;
  stages.eraseFlash = [&gate](LoadPass&) {
    gate.Pass();
    return EraseResult();
  };
  stages.programRomFile = [programmed](LoadPass&, const RomImage& image) {
    *programmed = image.path;
    return ProgramResult();
  };
  LoaderWindows w(std::move(stages));
  LoaderWindow& f5 = *w.loaderWindow;
  Click(w.portWindow->okButton);

  drive::DropFiles(f5.Window(), {dropped, dir.File("vadra.rom")});
  EXPECT_EQ(Text(f5.romFileField), dir.File("vadra.rom"));
  drive::DropFiles(f5.Window(), {dropped});
  EXPECT_EQ(Text(f5.romFileField), dropped);
  ASSERT_TRUE(ServeUntil([&] { return !f5.RomFileCheckPending(); }));
  EXPECT_EQ(Plain(Text(f5.romFileCheckLabel)), "checked: 512 data bytes");
  EXPECT_TRUE(LampColourOf(f5.romFileSelectedLamp) == kLampOn);
  EXPECT_NE(Text(f5.summaryLabel).find("receiver-3.mot"), std::string::npos);

  // Held in the erase: the chooser is greyed out and a drop is refused.
  gate.Close();
  Click(f5.startButton);
  ASSERT_TRUE(ServeUntil([&] { return Text(f5.statusText) == status::kErasing; }));
  EXPECT_FALSE(Usable(f5.chooseRomFileButton));
  drive::DropFiles(f5.Window(), {dir.File("vadra.rom")});
  EXPECT_EQ(Text(f5.romFileField), dropped);
  gate.Open();
  ASSERT_TRUE(ServeUntil([&] { return LoadOver(f5) && Usable(f5.chooseRomFileButton); }));
  EXPECT_EQ(*programmed, dropped);
}

// After the loads allowed have failed, the fatal-error window holds the
// program: the others take no input, Start is greyed out, and Continue ends
// the program.
TEST(win32Windows, FatalWindowAfterRepeatedFailures) {
  LoadStages stages = vadra::test::QuickStages();
  stages.programRomFile = [](LoadPass&, const RomImage&) { return ProgramResult(Fail(LoadError::kBlockFailed)); };
  LoaderWindows w(std::move(stages));
  int closes = 0;
  w.portWindow->closed = [&closes] { ++closes; };
  LoaderWindow& f5 = *w.loaderWindow;
  Click(w.portWindow->okButton);
  for (int attempt = 1; attempt <= kFailedLoadsAllowed; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(ServeUntil([&] { return Usable(f5.startButton) || w.fatalWindow->Visible(); }));
    EXPECT_FALSE(w.fatalWindow->Visible());
    Click(f5.startButton);
    ASSERT_TRUE(ServeUntil([&] { return LoadOver(f5); }));
    EXPECT_EQ(Text(f5.statusText), status::kRomError);
  }
  ASSERT_TRUE(ServeUntil([&] { return w.fatalWindow->Visible(); }));
  EXPECT_FALSE(f5.Enabled());
  EXPECT_FALSE(Usable(f5.startButton));
  EXPECT_FALSE(Usable(f5.chooseRomFileButton));
  EXPECT_FALSE(f5.ChooseRomFile("vadra.rom"));
  f5.OnStartClicked();  // a press that would load again is ignored as well
  EXPECT_FALSE(f5.Controller().Busy());
  Click(w.fatalWindow->continueButton);
  EXPECT_EQ(closes, 1);
}

// The stage a load failed in shows its lamp red until the next Start, and
// Restart Receiver is usable (and acts) only after a completed load: not
// after a partial or failed one, even where programming asked for it before
// the read-back, nor after a failed load that followed a completed one.
TEST(win32Windows, FailedStageShowsRedAndRestartOnlyAfterCompleted) {
  struct Case {
    const char* name;
    Failing failing;
    bool completedFirst;
    const char* lamps;
    bool restart;
  };
  const Case cases[] = {
      {"completed", Failing::None, false, "GGGGGG", true},
      {"no connection", Failing::Connect, false, "RWGWWW", false},
      {"monitor download", Failing::Download, false, "GRGWWW", false},
      {"erase", Failing::Erase, false, "GGGRWW", false},
      {"programming cut short", Failing::Program, false, "GGGGRW", false},
      {"flash differs after programming ended", Failing::Verify, false, "GGGGWR", false},
      {"a failed load after a completed one", Failing::Program, true, "GGGGRW", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> restarts{0};
    std::atomic<int> loads{0};
    LoadStages stages = StagesFailingIn(c.failing, restarts);
    if (c.completedFirst) {
      // The first load completes; the second one's programming stops part-way.
      const auto failing = stages.programRomFile;
      stages.programRomFile = [failing, &loads](LoadPass& session, const RomImage& rom) {
        if (++loads > 1) return failing(session, rom);
        session.flash = {FlashState::Kind::kWritten};
        return ProgramResult();
      };
    }
    LoaderWindows w(std::move(stages));
    LoaderWindow& f5 = *w.loaderWindow;
    ASSERT_TRUE(LoadOnce(w));
    if (c.completedFirst) {
      EXPECT_TRUE(Usable(f5.restartButton));
      ASSERT_TRUE(LoadOnce(w));
    }
    EXPECT_TRUE(ServeUntil([&] { return Lamps(f5) == c.lamps; })) << Lamps(f5);
    EXPECT_EQ(Usable(f5.restartButton), c.restart);
    f5.OnRestartClicked();  // a press the button would not give is ignored too
    EXPECT_TRUE(ServeUntil([&] { return !f5.Controller().Busy(); }));
    EXPECT_EQ(restarts.load(), c.restart ? 1 : 0);
    if (!Usable(f5.startButton)) continue;  // only Exit is left
    Click(f5.startButton);  // the press takes the red away
    EXPECT_EQ(Lamps(f5).find('R'), std::string::npos) << Lamps(f5);
    EXPECT_TRUE(ServeUntil([&] { return LoadOver(f5); }));
  }
}

// A new ROM file or a new port (through Change port...) empties what the
// last load ended with: the status line, the report rows and the red lamp,
// and the hint comes back; an OK with the same choice keeps them.
TEST(win32Windows, NewFileOrPortEmptiesTheLastResult) {
  for (const std::string change : {"file", "port", "same"}) {
    SCOPED_TRACE(change);
    std::atomic<int> restarts{0};
    LoaderWindows w(StagesFailingIn(Failing::Program, restarts));
    LoaderWindow& f5 = *w.loaderWindow;
    PortWindow& f1 = *w.portWindow;
    ASSERT_TRUE(LoadOnce(w));
    ASSERT_EQ(Text(f5.statusText), status::kRomError);
    ASSERT_FALSE(Text(f5.failureCauseLabel).empty());
    ASSERT_TRUE(ServeUntil([&] { return Lamps(f5) == "GGGGRW"; })) << Lamps(f5);

    if (change == "file") {
      ASSERT_TRUE(f5.ChooseRomFile("other.rom"));
    } else if (change == "port") {
      Click(f5.changePortButton);
      EXPECT_FALSE(f5.Visible());
      EXPECT_TRUE(f1.Visible());
      Click(f1.PortButton(3));
      Click(f1.okButton);
      EXPECT_EQ(f5.Controller().Choice().port, portNames[2]);
    } else {
      f1.OnOkClicked();
    }
    EXPECT_TRUE(f5.Visible());
    ASSERT_TRUE(ServeUntil([&] { return !f5.RomFileCheckPending(); }));
    const bool cleared = change != "same";
    EXPECT_EQ(Text(f5.statusText).empty(), cleared);
    EXPECT_EQ(Text(f5.failureCauseLabel).empty(), cleared);
    EXPECT_EQ(Text(f5.flashStateLabel).empty(), cleared);
    EXPECT_EQ(Lamps(f5).find('R') == std::string::npos, cleared) << Lamps(f5);
    EXPECT_EQ(Shown(f5.progressBar), !cleared);
    if (cleared) {
      EXPECT_TRUE(Text(f5.summaryLabel).starts_with("Start loads ")) << Text(f5.summaryLabel);
    }
  }
}

// Change port... is usable only while no stage holds the line; it shows the
// port window again at its whole size, which OK had shrunk.
TEST(win32Windows, ChangePortOnlyWhileNoStageRuns) {
  vadra::test::Gate gate;
  LoadStages stages = vadra::test::QuickStages();
  stages.connectTarget = [&gate](LoadPass&) {
    gate.Pass();
    return ConnectResult(Found::kBootFirmware);
  };
  gate.Close();
  LoaderWindows w(std::move(stages), "x");  // an argument: OK shrinks the port window and presses Start
  LoaderWindow& f5 = *w.loaderWindow;
  PortWindow& f1 = *w.portWindow;
  Click(f1.okButton);
  EXPECT_EQ(f1.ClientSize().cy, 0);
  EXPECT_TRUE(f5.Controller().Busy());
  EXPECT_FALSE(Usable(f5.changePortButton));
  f5.OnChangePortClicked();  // ignored while the connect holds the line
  EXPECT_TRUE(f5.Visible());
  gate.Open();
  ASSERT_TRUE(ServeUntil([&] { return LoadOver(f5) && Usable(f5.changePortButton); }));

  Click(f5.changePortButton);
  EXPECT_FALSE(f5.Visible());
  EXPECT_TRUE(f1.Visible());
  EXPECT_GT(f1.ClientSize().cx, 0);
  EXPECT_GT(f1.ClientSize().cy, 0);
  Click(f1.okButton);
  EXPECT_TRUE(f5.Visible());
  EXPECT_FALSE(f5.Controller().Busy());  // the automatic Start was the first OK's only
}

// Kinds 9 and 10 carry only a stand-in monitor: without the board's own, OK
// says so in the port window's terms and stays, so another kind can be
// chosen. The in-process simulated board runs the stand-in.
TEST(win32Windows, StandInMonitorIsSaidAtOk) {
  struct Case {
    int kind;
    bool simulated, refused;
  };
  for (const Case& c : {Case{9, false, true}, Case{10, false, true}, Case{9, true, false}, Case{4, false, false}}) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.simulated ? " simulated" : ""));
    MessageBoxes boxes;
    LoaderWindows w(DefaultLoadStages(), {}, {}, c.simulated);
    PortWindow& f1 = *w.portWindow;
    ChooseKind(f1, c.kind);
    Click(f1.PortButton(3));
    Click(f1.okButton);
    EXPECT_EQ(w.loaderWindow->Visible(), !c.refused);
    EXPECT_EQ(f1.Visible(), c.refused);
    if (!c.refused) {
      EXPECT_TRUE(boxes.texts.empty());
      EXPECT_EQ(w.loaderWindow->Controller().Choice().kind, c.kind);
      continue;
    }
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts.front(), "Kind " + std::to_string(c.kind) +
                                       " needs the board's own monitor. Choose its S-record file as the Monitor file "
                                       "(or name it in VADRA_MONITOR before starting), or choose another kind.");
    EXPECT_NE(w.loaderWindow->Controller().Choice().port, portNames[2]);  // nothing handed on
    ChooseKind(f1, 4);
    Click(f1.okButton);
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(w.loaderWindow->Visible());
    EXPECT_EQ(w.loaderWindow->Controller().Choice().kind, 4);
  }
}

// A worker's change waits for the window thread, in order; once the windows
// close, a worker waiting (or about to wait) is let go without its change.
TEST(win32UiCall, WorkersWaitForTheWindowThreadUntilClose) {
  UiCall ui;
  std::vector<int> ran;
  std::atomic<bool> firstDone{false};
  std::thread worker([&] {
    ui.Run([&] { ran.push_back(1); });
    ui.Run([&] { ran.push_back(2); });
    firstDone = true;
  });
  ASSERT_TRUE(ServeUntil([&] { return firstDone.load(); }));
  worker.join();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));

  std::atomic<bool> returned{false};
  std::thread late([&] {
    ui.Run([&] { ran.push_back(3); });
    returned = true;
  });
  ui.Close();
  EXPECT_TRUE(ServeUntil([&] { return returned.load(); }, 2s));
  late.join();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}
