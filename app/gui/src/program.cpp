#include "vadra/gui/program.h"

#include <QMessageBox>
#include <exception>

#include "vadra/app/load_controller.h"
#include "vadra/gui/icons.h"
#include "vadra/gui/remembered_choice.h"
#include "vadra/gui/torvi_Error.h"
#include "vadra/gui/torvi_unit5.h"
#include "vadra/gui/torvi_win.h"

namespace vadra {

LoaderApplication::LoaderApplication(int& argc, char** argv) : QApplication(argc, argv) {}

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
  form1 = std::make_unique<TForm1>();
  form1->SetCommandArgs(commandArgs);
  form1->show();
  form4 = std::make_unique<TForm4>();
  LoadChoice choice;
  choice.driverFactory = std::move(driverFactory);
  choice.simulatedBoard = simulatedBoard;
  form5 = std::make_unique<TForm5>(std::move(stages), std::move(choice));
  form5->Controller().SetCommandArgs(std::move(commandArgs));
  if (settings) {
    const RememberedChoice remembered = RememberedChoice::Load(*settings);
    form1->ShowRemembered(remembered);
    if (!remembered.romFile.isEmpty()) form5->ChooseRomFile(remembered.romFile);
    form1->UseSettings(settings.get());
    form5->UseSettings(settings.get());
  }
}

std::shared_ptr<QSettings> ProgramSettings() {
  return std::make_shared<QSettings>(QStringLiteral("vadra-load"), QStringLiteral("vadra-load"));
}

void LoaderWindows::SetCommandArgs(const std::string& args) {
  form1->SetCommandArgs(args);
  form5->Controller().SetCommandArgs(args);
}

LoaderWindows::~LoaderWindows() {
  form5.reset();
  form4.reset();
  form1.reset();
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
    QObject::connect(windows.form1.get(), &TForm1::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    windows.form1->activateWindow();
    app.exec();
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("unknown exception");
  }
  return 0;
}

}  // namespace vadra
