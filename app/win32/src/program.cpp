/*
 * Builds the program's windows, wires them to each other and to the remembered choice, and runs
 * the message loop that drives them. RunProgram turns the command line into one text, creates
 * LoaderWindows with it and stays in RunMessageLoop until the port window's close posts WM_QUIT.
 * RunMessageLoop and ServePendingMessages both hand messages to Dispatch, so keyboard handling is
 * the same in either.
 */
#include "vadra/win32/program.h"

#include <commctrl.h>
#include <shellapi.h>

#include <exception>
#include <vector>

#include "vadra/link/win32_text.h"
#include "vadra/win32/form.h"
#include "vadra/win32/registry_store.h"
#include "vadra/win32/fatal_window.h"
#include "vadra/win32/loader_window.h"
#include "vadra/win32/port_window.h"

namespace vadra::win32 {

void InitControls() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&controls);
}

LoaderWindows::LoaderWindows(LoadStages stages, std::string commandArgs, PortDriverFactory driverFactory,
                             bool simulatedBoard, std::shared_ptr<ChoiceStore> storeToUse)
    : store(std::move(storeToUse)) {
  InitControls();
  portWindow = std::make_unique<PortWindow>();
  portWindow->SetCommandArgs(commandArgs);
  portWindow->Show();
  fatalWindow = std::make_unique<FatalWindow>();
  LoadChoice choice;
  choice.driverFactory = std::move(driverFactory);
  choice.simulatedBoard = simulatedBoard;
  loaderWindow = std::make_unique<LoaderWindow>(std::move(stages), std::move(choice));
  loaderWindow->Controller().SetCommandArgs(std::move(commandArgs));
  // Restoring waits until both windows exist, because ShowRemembered also puts the port name into
  // the loader window.
  if (store) {
    const RememberedFields remembered = RememberedFields::Load(*store);
    portWindow->ShowRemembered(remembered);
    if (!remembered.romFile.empty()) loaderWindow->ChooseRomFile(remembered.romFile);
    // The windows get bare pointers; the store member keeps the object alive until the destructor
    // has reset them.
    portWindow->UseStore(store.get());
    loaderWindow->UseStore(store.get());
  }
}

LoaderWindows::~LoaderWindows() {
  loaderWindow.reset();
  fatalWindow.reset();
  portWindow.reset();
}

void LoaderWindows::SetCommandArgs(const std::string& args) {
  portWindow->SetCommandArgs(args);
  loaderWindow->Controller().SetCommandArgs(args);
}

namespace {

void Dispatch(MSG& msg) {
  HWND root = msg.hwnd != nullptr ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  // Handles Tab, arrows and Enter; Enter reaches the port window as WM_COMMAND with IDOK, which it
  // takes as OK.
  if (root != nullptr && ::IsDialogMessageW(root, &msg)) return;
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
}

}  // namespace

int RunMessageLoop() {
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) Dispatch(msg);
  return static_cast<int>(msg.wParam);
}

bool ServePendingMessages() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // PM_REMOVE has already taken WM_QUIT off the queue, so the caller must act on the false.
    if (msg.message == WM_QUIT) return false;
    Dispatch(msg);
  }
  return true;
}

std::vector<std::string> CommandLineArguments() {
  int argc = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; wide != nullptr && i < argc; ++i) args.push_back(Utf8FromWide(wide[i]));
  // The array and its strings are one block, so a single free releases both.
  if (wide != nullptr) ::LocalFree(wide);
  return args;
}

int RunProgram() {
  std::vector<std::string> args = CommandLineArguments();
  std::vector<char*> argv;
  // These pointers reach into the strings of args, which must not be changed while argv is in use.
  for (std::string& a : args) argv.push_back(a.data());
  std::string text = ArgumentText(static_cast<int>(argv.size()), argv.data());

  int code = 0;
  try {
    LoaderWindows windows(DefaultLoadStages(), std::move(text), {}, false, std::make_shared<RegistryStore>());
    // The port window may be hidden or shrunk while the loader window is the
    // only one shown; only the port window's close ends the loop.
    windows.portWindow->closed = [] { ::PostQuitMessage(0); };
    code = RunMessageLoop();
  } catch (const std::exception& e) {
    // Unwinding has already destroyed the windows here.
    ShowException(e.what());
  } catch (...) {
    ShowException("unknown exception");
  }
  return code;
}

}  // namespace vadra::win32
