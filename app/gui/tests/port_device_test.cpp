// The port window's device row: serial devices listed by their stable names,
// a typed device path or rfc2217:// address handed on at OK and remembered,
// and a whole load chosen in the windows alone against vadra-sim on a pty.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "dialog_driver.h"
#include "fake_stages.h"
#include "rom_fixture.h"
#include "vadra/app/load_controller.h"
#include "vadra/app/status_texts.h"
#include "vadra/gui/program.h"
#include "vadra/gui/loader_window.h"
#include "vadra/gui/port_window.h"
#include "vadra/link/port_names.h"

using namespace vadra;
namespace fs = std::filesystem;

namespace {

// A /sys and /dev of one on-board UART and one USB adapter with its by-id link.
fs::path DeviceTree(const fs::path& root) {
  // ofstream does not create directories, so the parents are made first. The temporary stream
  // closes at the end of its statement, which puts the text on disk before the next step.
  auto file = [&](const fs::path& p, const std::string& text) {
    fs::create_directories((root / p).parent_path());
    std::ofstream(root / p) << text << "\n";
  };
  file("sys/class/tty/ttyS0/type", "4");
  file("sys/class/tty/ttyUSB0/uevent", "");
  fs::create_directories(root / "dev/serial/by-id");
  // The target is relative to by-id, so it resolves to dev/ttyUSB0 under root; an absolute one
  // would lead to the real /dev. No such node is created here, and a symlink may dangle.
  fs::create_symlink("../../ttyUSB0", root / "dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0");
  return root;
}

// vadra-sim serving one board on a pty, ended with the test.
class SimServer {
 public:
  // Starts the simulator and turns the event loop for up to 5 seconds until the first line of its
  // log is a device path. Callers must check Path(), which stays empty if the spawn or the wait
  // failed.
  SimServer(int kind, const fs::path& log) {
    const std::string k = std::to_string(kind);
    const char* argv[] = {VADRA_SIM, "--kind", k.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order added: stdout is already the log here, so stderr joins it. The
    // other way round, stderr would go to the test's own output.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // posix_spawn returns an error number and may leave the pid unspecified, so a failure resets
    // it to 0, the value for no child.
    if (posix_spawn(&pid_, VADRA_SIM, &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    const bool served = QTest::qWaitFor([&] {
      std::ifstream in(log);
      std::getline(in, path_);
      return path_.starts_with("/dev/");
    }, 5000);
    // The last line read may be some other output, so it is dropped and an empty path alone means
    // failure.
    if (!served) path_.clear();
  }
  ~SimServer() {
    // kill with pid 0 would signal the test's whole process group.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Blocks until the child has exited, and reaps it so that no zombie is left.
    waitpid(pid_, nullptr, 0);
  }
  const std::string& Path() const { return path_; }

 private:
  pid_t pid_ = 0;
  std::string path_;
};

}  // namespace

class PortDeviceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void devicesAreListedByStableName() {
    rig::ScratchDir dir;
    QVERIFY(dir.ok());
    qunsetenv("VADRA_COM1");
    const fs::path root = DeviceTree(dir.path().toStdString() + "/tree");
    LoaderWindows w(test::QuickStages());
    PortWindow& f1 = *w.portWindow;
    f1.ListDevices(root.string());
    // In the order of the devices' own paths; an adapter by its by-id link.
    QCOMPARE(f1.deviceCombo->count(), 2);
    // Sorting by the text shown would put the adapter first, since "/dev/serial" comes before
    // "/dev/ttyS0".
    QCOMPARE(f1.deviceCombo->itemText(0), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(f1.deviceCombo->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("on-board UART, COM1"));
    QCOMPARE(f1.deviceCombo->itemText(1), QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0"));
    QCOMPARE(f1.deviceCombo->itemData(1, Qt::ToolTipRole).toString(),
             QStringLiteral("usb-FTDI_FT232R_A1B2-if00-port0 (/dev/ttyUSB0)"));
    // Nothing is chosen by the list itself: COM1 stays the port.
    QCOMPARE(f1.deviceCombo->currentText(), QString());
    QCOMPARE(f1.PortName(), std::string("COM1"));

    f1.deviceCombo->setCurrentIndex(1);
    // The loader window's label follows the row at once; the controller's choice is checked only
    // after OK.
    QCOMPARE(w.loaderWindow->portNameLabel->text(), f1.deviceCombo->itemText(1));
    QTest::mouseClick(f1.okButton, Qt::LeftButton);
    QCOMPARE(w.loaderWindow->Controller().Choice().port, f1.deviceCombo->itemText(1).toStdString());
  }

  void typedNamesAreHandedOnAndRemembered() {
    rig::ScratchDir dir;
    QVERIFY(dir.ok());
    auto settings = std::make_shared<QSettings>(dir.path() + "/settings.ini", QSettings::IniFormat);
    const QString remote = QStringLiteral("rfc2217://bench-3.lab:3001");
    {
      LoaderWindows w(test::QuickStages(), {}, {}, false, settings);
      PortWindow& f1 = *w.portWindow;
      // A COM button empties the device row: the button is the choice then.
      QTest::keyClicks(f1.deviceCombo->lineEdit(), "/dev/ttyUSB7");
      QCOMPARE(w.loaderWindow->portNameLabel->text(), QStringLiteral("/dev/ttyUSB7"));
      // Buttons count from 1 and portNames from 0, so button 3 is portNames[2].
      QTest::mouseClick(f1.PortButton(3), Qt::LeftButton);
      QCOMPARE(f1.deviceCombo->currentText(), QString());
      QCOMPARE(f1.PortName(), std::string(portNames[2]));

      // The blanks around the address must be gone from the controller's choice, the label and the
      // stored value.
      QTest::keyClicks(f1.deviceCombo->lineEdit(), "  " + remote + " ");
      QTest::mouseClick(f1.okButton, Qt::LeftButton);
      QCOMPARE(w.loaderWindow->Controller().Choice().port, remote.toStdString());
      QCOMPARE(w.loaderWindow->portNameLabel->text(), remote);
    }
    QCOMPARE(settings->value("port").toString(), remote);
    {
      // New windows over the same settings stand for the next run; OK is pressed with nothing
      // retyped.
      LoaderWindows again(test::QuickStages(), {}, {}, false, settings);
      QCOMPARE(again.portWindow->deviceCombo->currentText(), remote);
      QTest::mouseClick(again.portWindow->okButton, Qt::LeftButton);
      QCOMPARE(again.loaderWindow->Controller().Choice().port, remote.toStdString());
    }
  }

  // Port by name, kind and ROM file all chosen in the windows; no VADRA_COMn.
  void loadChosenInTheWindowsCompletesOnVadraSim() {
    for (int n = 1; n <= 20; ++n) qunsetenv(("VADRA_COM" + std::to_string(n)).c_str());
    rig::ScratchDir dir;
    QVERIFY(dir.ok());
    const QString rom = dir.path() + "/receiver-2.s19";
    QVERIFY(rig::WriteRomFile(rom, 0x400000, 32));
    // Locals are destroyed in reverse order: the windows go first, then the simulator, then the
    // directory holding its log. Kind 2 must match the kindCombo entry chosen below.
    SimServer sim(2, dir.path().toStdString() + "/sim.txt");
    QVERIFY2(!sim.Path().empty(), "vadra-sim gave no pty");

    LoaderWindows w(DefaultLoadStages());
    PortWindow& f1 = *w.portWindow;
    LoaderWindow& f5 = *w.loaderWindow;
    QStringList statuses;
    // Each status is recorded as it appears, so one that is soon replaced is not missed between
    // two polls.
    connect(f5.statusText, &QTextEdit::textChanged, this, [&] { statuses << f5.statusText->toPlainText(); });
    f1.kindCombo->setCurrentIndex(1);  // kind 2
    QTest::keyClicks(f1.deviceCombo->lineEdit(), QString::fromStdString(sim.Path()));
    QTest::mouseClick(f1.okButton, Qt::LeftButton);
    QTest::mouseClick(f5.chooseRomFileButton, Qt::LeftButton);
    QFileDialog* dialog = test::OpenDialog(&f5, "RomFileDialog");
    QVERIFY(dialog);
    test::Accept(dialog, rom);
    // The file check is answered later, through the event loop, so Start waits for it.
    QTRY_VERIFY(!f5.RomFileCheckPending());
    QCOMPARE(f5.Controller().Choice().port, sim.Path());

    QTest::mouseClick(f5.startButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(QString(status::kCompleted)), 120000);
    QTRY_VERIFY(!f5.Controller().Busy());
    QTRY_VERIFY2(f5.flashStateLabel->text().contains("verified"), qPrintable(f5.flashStateLabel->text()));
  }
};

// The windows need the full application object that QTEST_MAIN creates. The moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(PortDeviceTest)
#include "port_device_test.moc"
