#include "vadra/gui/program.h"

#include <QMessageBox>
#include <exception>

#include "vadra/app/load_controller.h"
#include "vadra/gui/icons.h"
#include "vadra/gui/remembered_choice.h"
#include "vadra/gui/fatal_window.h"
#include "vadra/gui/loader_window.h"
#include "vadra/gui/port_window.h"

namespace vadra {

// QApplication keeps the reference to argc, so the caller's variable must outlive this object;
// RunProgram's own parameter does.
LoaderApplication::LoaderApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// Exceptions from event handlers are caught here because they must not travel through Qt's event
// loop. The event then counts as not handled and the loop goes on.
bool LoaderApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("unknown exception");
  }
  return false;
}

void ShowException(const char* what) {
  QMessageBox::critical(nullptr, QString::fromLatin1(kProgramCaption), QString::fromLocal8Bit(what));
}

LoaderWindows::LoaderWindows(LoadStages stages, std::string commandArgs,
                             PortDriverFactory driverFactory, bool simulatedBoard,
                             std::shared_ptr<QSettings> settingsToUse)
    : settings(std::move(settingsToUse)) {
  portWindow = std::make_unique<PortWindow>();
  portWindow->SetCommandArgs(commandArgs);
  portWindow->show();
  fatalWindow = std::make_unique<FatalWindow>();
  LoadChoice choice;
  choice.driverFactory = std::move(driverFactory);
  choice.simulatedBoard = simulatedBoard;
  loaderWindow = std::make_unique<LoaderWindow>(std::move(stages), std::move(choice));
  loaderWindow->Controller().SetCommandArgs(std::move(commandArgs));
  if (settings) {
    const RememberedChoice remembered = RememberedChoice::Load(*settings);
    portWindow->ShowRemembered(remembered);
    if (!remembered.romFile.isEmpty()) loaderWindow->ChooseRomFile(remembered.romFile);
    portWindow->UseSettings(settings.get());
    loaderWindow->UseSettings(settings.get());
  }
}

std::shared_ptr<QSettings> ProgramSettings() {
  return std::make_shared<QSettings>(QStringLiteral("vadra-load"), QStringLiteral("vadra-load"));
}

void LoaderWindows::SetCommandArgs(const std::string& args) {
  portWindow->SetCommandArgs(args);
  loaderWindow->Controller().SetCommandArgs(args);
}

LoaderWindows::~LoaderWindows() {
  loaderWindow.reset();
  fatalWindow.reset();
  portWindow.reset();
}

void NameApplication() {
  QApplication::setApplicationName(QStringLiteral("vadra-load"));
  QApplication::setApplicationVersion(QStringLiteral("1.42"));
  QApplication::setWindowIcon(LoaderWindowIcon());
  QApplication::setDesktopFileName(QStringLiteral("vadra-load"));
}

int RunProgram(int argc, char** argv) {
  // Taken before the application strips the arguments it knows itself.
  std::string args = ArgumentText(argc, argv);
  LoaderApplication app(argc, argv);
  NameApplication();
  // The port window may be hidden or shrunk while the loader window is the
  // only one shown; only the port window's close ends the loop.
  QApplication::setQuitOnLastWindowClosed(false);
  try {
    LoaderWindows windows(DefaultLoadStages(), std::move(args), {}, false, ProgramSettings());
    QObject::connect(windows.portWindow.get(), &PortWindow::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    windows.portWindow->activateWindow();
    app.exec();
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("unknown exception");
  }
  return 0;
}

}  // namespace vadra
