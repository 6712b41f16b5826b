#pragma once
// The windowed program: its three windows, created in the order port window,
// fatal-error window, loader window, and the message loop that runs until
// the port window closes.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "vadra/look/argument_text.h"
#include "vadra/app/load_stages.h"
#include "vadra/look/remembered_choice.h"
#include "vadra/link/port_driver.h"

namespace vadra::win32 {

class PortWindow;
class FatalWindow;
class LoaderWindow;

// The window classes of the common controls the windows use.
void InitControls();

// The three windows. The port window is shown at once, the others hidden.
// `commandArgs` is the argument text (ArgumentText); `driverFactory` opens
// the chosen port (empty: the platform's serial ports; tests and the rig give
// the simulated board's, with `simulatedBoard` set, so that a kind's stand-in
// monitor may run there). With `store` the windows show the choice
// remembered there and remember what the operator confirms; without, they
// start from the defaults and remember nothing.
class LoaderWindows {
 public:
  explicit LoaderWindows(LoadStages stages = DefaultLoadStages(), std::string commandArgs = {},
                         PortDriverFactory driverFactory = {}, bool simulatedBoard = false,
                         std::shared_ptr<ChoiceStore> store = nullptr);
  ~LoaderWindows();  // loader window first: its shutdown lets the workers end

  // Gives both the port window and the load sequence the argument text.
  void SetCommandArgs(const std::string& args);

  std::shared_ptr<ChoiceStore> store;
  std::unique_ptr<PortWindow> portWindow;
  std::unique_ptr<FatalWindow> fatalWindow;
  std::unique_ptr<LoaderWindow> loaderWindow;
};

// Serves the window thread's messages, with the dialog keys (Tab, Enter)
// working in each window, until WM_QUIT; returns its exit code.
int RunMessageLoop();
// Serves the messages already waiting, without blocking; false once WM_QUIT
// came (the rig's and the tests' loops).
bool ServePendingMessages();

// The program's command line as the system keeps it (UTF-16), in UTF-8,
// the program's name first.
std::vector<std::string> CommandLineArguments();

// Entry: keeps the argument text, creates the windows and runs the loop.
int RunProgram();

}  // namespace vadra::win32
