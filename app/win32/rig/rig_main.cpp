// Drives the real windows through loads against the in-process simulated
// board, for the screenshots.
//
//   vadra_win32_rig --shots    port window, the loader window's first view,
//                              programming, completed, a load whose board
//                              falls silent part-way, and a new ROM file
//                              chosen after it
//   options: --kind K (default 9), --records N (32-byte records, default 2048)
//
// The pictures are taken from outside (the X side under Wine, with the
// window manager's frame): at each one the rig paints the window, prints
// "shot NAME CAPTION" and waits, with everything held as it is, for a line
// on its standard input that says the picture was taken.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#include "rom_fixture.h"
#include "vadra/app/status_texts.h"
#include "vadra/sim/simulated_target.h"
#include "vadra/win32/form_look.h"
#include "vadra/win32/lamp.h"
#include "vadra/win32/program.h"
#include "vadra/win32/loader_window.h"
#include "vadra/win32/port_window.h"

using namespace vadra;
using namespace vadra::win32;

namespace {

struct Run {
  int kind = 9;
  int records = 2048;
  // The board is switched off half-way through programming, and the
  // picture is of the failure it leaves.
  bool silentMidway = false;
};

// Serves the window thread's messages for `ms`, so every change is painted
// and on the screen.
void Settle(int ms) {
  const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(ms);
  for (ULONGLONG now = ::GetTickCount64(); now < end; now = ::GetTickCount64()) {
    ServePendingMessages();
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
  }
}

bool Shot(Form& window, const char* name) {
  RepaintNow(window.Window());
  Settle(400);
  std::printf("shot %s %s\n", name, window.Caption().c_str());
  std::fflush(stdout);
  std::string answer;
  return static_cast<bool>(std::getline(std::cin, answer)) && answer == "taken";
}

int ProgressPosition(LoaderWindow& f) { return static_cast<int>(::SendMessageW(f.progressBar, PBM_GETPOS, 0, 0)); }
int ProgressMaximum(LoaderWindow& f) { return static_cast<int>(::SendMessageW(f.progressBar, PBM_GETRANGE, FALSE, 0)); }

// One load from the port window's OK to its end, through a fresh set of
// windows and a fresh board. 0 when it went as the run asked.
int DriveLoad(const Run& run) {
  sim::SimulatedTargetOptions options;
  options.board.kind = run.kind;
  // The line's own time, so the numbers under the bar show its real rate.
  options.pacing = true;
  sim::SimulatedTarget target(options);

  int status = 0;
  bool quit = false;
  bool halfWay = false;
  LoaderWindows w(DefaultLoadStages(), std::string(), target.DriverFactory(), true);
  LoaderWindow& f5 = *w.loaderWindow;
  w.portWindow->closed = [&quit] { quit = true; };
  w.portWindow->ShowKind(run.kind);
  // The worker waits while the window applies its change, so whatever
  // happens here happens between two blocks.
  f5.changed = [&] {
    const bool loading = Text(f5.statusText).starts_with("Loading vadra");
    if (halfWay || !loading || ProgressPosition(f5) * 2 < ProgressMaximum(f5) ||
        !(LampColourOf(f5.uploadingLamp) == kLampOn)) {
      return;
    }
    halfWay = true;
    if (run.silentMidway) {
      target.Stop();
    } else if (!Shot(f5, "loader-programming")) {
      status = 1;
    }
  };

  Settle(300);
  if (!run.silentMidway && !Shot(*w.portWindow, "port-window")) status = 1;
  ::SendMessageW(w.portWindow->okButton, BM_CLICK, 0, 0);
  // The first view, once the ROM file's check has answered.
  while (f5.RomFileCheckPending()) Settle(50);
  if (!run.silentMidway && !Shot(f5, "loader-first-view")) status = 1;
  ::SendMessageW(f5.startButton, BM_CLICK, 0, 0);

  // The worker's last calls report the end and enable Start: the load is over.
  const ULONGLONG limit = ::GetTickCount64() + 600000;
  const char* ending = run.silentMidway ? status::kRomError : status::kCompleted;
  while (!quit && ::GetTickCount64() < limit) {
    if (Text(f5.statusText) == ending && !f5.Controller().Busy() && !Text(f5.flashStateLabel).empty()) break;
    Settle(20);
  }
  const bool ended = Text(f5.statusText) == ending && !f5.Controller().Busy();
  if (ended && !Shot(f5, run.silentMidway ? "loader-failure" : "loader-completed")) status = 1;
  if (ended && run.silentMidway) {
    // Another file chosen after the failure: the last result gives way to
    // the new file's check and hint.
    vadra::testing::WriteRomFile("other.rom", sim::Board::FlashOf(run.kind).first,
                                 static_cast<uint32_t>(run.records) * 32);
    if (!f5.ChooseRomFile("other.rom")) status = 1;
    while (f5.RomFileCheckPending()) Settle(50);
    if (!Shot(f5, "loader-new-file")) status = 1;
  }
  if (!ended || !halfWay) {
    std::fprintf(stderr, "the load ended as \"%s\" (%s)\n", Text(f5.statusText).c_str(), Text(f5.failureCauseLabel).c_str());
    status = 1;
  }
  f5.OnExitClicked();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Run run;
  bool shots = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--shots") {
      shots = true;
    } else if (arg == "--kind" && i + 1 < argc) {
      run.kind = std::clamp(std::atoi(argv[++i]), 1, 10);
    } else if (arg == "--records" && i + 1 < argc) {
      run.records = std::max(1, std::atoi(argv[++i]));
    } else {
      shots = false;
      break;
    }
  }
  if (!shots) {
    std::fprintf(stderr, "usage: vadra_win32_rig --shots [--kind K] [--records N]\n");
    return 2;
  }
  // A scratch current directory holding the ROM file the loader reads.
  wchar_t temp[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring dir = std::wstring(temp) + L"vadra-win32-rig-" + std::to_wstring(::GetCurrentProcessId());
  ::CreateDirectoryW(dir.c_str(), nullptr);
  if (!::SetCurrentDirectoryW(dir.c_str())) {
    std::fprintf(stderr, "cannot make a scratch directory\n");
    return 1;
  }
  const uint32_t base = sim::Board::FlashOf(run.kind).first;
  vadra::testing::WriteRomFile("vadra.rom", base, static_cast<uint32_t>(run.records) * 32);

  int status = DriveLoad(run);
  if (status == 0) {
    Run failure = run;
    failure.silentMidway = true;
    status = DriveLoad(failure);
  }
  ::DeleteFileW((dir + L"\\vadra.rom").c_str());
  ::DeleteFileW((dir + L"\\other.rom").c_str());
  ::RemoveDirectoryW(dir.c_str());
  return status;
}
