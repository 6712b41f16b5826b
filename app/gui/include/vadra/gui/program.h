#pragma once
// The windowed program: its three windows, created in the order port window,
// fatal-error window, loader window, and the loop that runs until the port
// window closes.
#include <QApplication>
#include <QSettings>
#include <memory>
#include <string>

#include "vadra/look/argument_text.h"
#include "vadra/app/load_stages.h"
#include "vadra/link/port_driver.h"

namespace vadra {

class PortWindow;
class FatalWindow;
class LoaderWindow;

// An application whose event handlers may throw: what escapes one is shown in
// a standard message box and the loop goes on.
class LoaderApplication : public QApplication {
  Q_OBJECT
 public:
  LoaderApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The three windows. The port window is shown at once, the others hidden.
// `commandArgs` is the argument text (ArgumentText); `driverFactory` opens
// the chosen port (empty: the platform's serial ports; tests and the rig give
// the simulated board's, with `simulatedBoard` set, so that a kind's stand-in
// monitor may run there). With `settings` the windows show the choice
// remembered there and remember what the operator confirms; without, they
// start from the defaults and remember nothing.
class LoaderWindows {
 public:
  explicit LoaderWindows(LoadStages stages = DefaultLoadStages(), std::string commandArgs = {},
                         PortDriverFactory driverFactory = {}, bool simulatedBoard = false,
                         std::shared_ptr<QSettings> settings = nullptr);
  ~LoaderWindows();  // loader window first: its shutdown lets the workers end

  // Gives both the port window and the load sequence the argument text.
  void SetCommandArgs(const std::string& args);

  std::shared_ptr<QSettings> settings;
  std::unique_ptr<PortWindow> portWindow;
  std::unique_ptr<FatalWindow> fatalWindow;
  std::unique_ptr<LoaderWindow> loaderWindow;
};

// The user's settings the program remembers its choice in.
std::shared_ptr<QSettings> ProgramSettings();

// The caption of the program's own message boxes.
inline constexpr char kProgramCaption[] = "Vadra_Load";

// Names the application for the desktop (its desktop entry, its icon) but
// gives it no display name, which the window system would append to every
// window's caption.
void NameApplication();

// Shows what escaped as a standard critical message box.
void ShowException(const char* what);

// Entry: keeps the argument text, creates the windows and runs the loop.
int RunProgram(int argc, char** argv);

}  // namespace vadra
