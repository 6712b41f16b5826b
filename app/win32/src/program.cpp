#include "vadra/win32/program.h"

#include <commctrl.h>
#include <shellapi.h>

#include <exception>
#include <vector>

#include "vadra/link/win32_text.h"
#include "vadra/win32/form.h"
#include "vadra/win32/registry_store.h"
#include "vadra/win32/torvi_Error.h"
#include "vadra/win32/torvi_unit5.h"
#include "vadra/win32/torvi_win.h"

namespace vadra::win32 {

void InitControls() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&controls);
}

LoaderWindows::LoaderWindows(LoadStages stages, std::string commandArgs, PortDriverFactory driverFactory,
                             bool simulatedBoard, std::shared_ptr<ChoiceStore> storeToUse)
    : store(std::move(storeToUse)) {
  InitControls();
  form1 = std::make_unique<TForm1>();
  form1->SetCommandArgs(commandArgs);
  form1->Show();
  form4 = std::make_unique<TForm4>();
  LoadChoice choice;
  choice.driverFactory = std::move(driverFactory);
  choice.simulatedBoard = simulatedBoard;
  form5 = std::make_unique<TForm5>(std::move(stages), std::move(choice));
  form5->Controller().SetCommandArgs(std::move(commandArgs));
  if (store) {
    const RememberedFields remembered = RememberedFields::Load(*store);
    form1->ShowRemembered(remembered);
    if (!remembered.romFile.empty()) form5->ChooseRomFile(remembered.romFile);
    form1->UseStore(store.get());
    form5->UseStore(store.get());
  }
}

LoaderWindows::~LoaderWindows() {
  form5.reset();
  form4.reset();
  form1.reset();
}

void LoaderWindows::SetCommandArgs(const std::string& args) {
  form1->SetCommandArgs(args);
  form5->Controller().SetCommandArgs(args);
}

namespace {

void Dispatch(MSG& msg) {
  HWND root = msg.hwnd != nullptr ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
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
  if (wide != nullptr) ::LocalFree(wide);
  return args;
}

int RunProgram() {
  std::vector<std::string> args = CommandLineArguments();
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::string text = ArgumentText(static_cast<int>(argv.size()), argv.data());

  int code = 0;
  try {
    LoaderWindows windows(DefaultLoadStages(), std::move(text), {}, false, std::make_shared<RegistryStore>());
    // The port window may be hidden or shrunk while the loader window is the
    // only one shown; only the port window's close ends the loop.
    windows.form1->closed = [] { ::PostQuitMessage(0); };
    code = RunMessageLoop();
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("unknown exception");
  }
  return code;
}

}  // namespace vadra::win32
