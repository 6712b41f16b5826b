// The ROM file the loader window loads, its check and lamp, the hint before
// a Start, what the windows remember between runs and the fatal-error
// window's hold on them, driven as the operator would over a stage table
// that needs no board (but reads the ROM file with the loader's own check).
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>
#include <string>

#include "dialog_driver.h"
#include "fake_stages.h"
#include "rom_fixture.h"
#include "vadra/app/flash_range.h"
#include "vadra/app/load_controller.h"
#include "vadra/app/status_texts.h"
#include "vadra/gui/program.h"
#include "vadra/gui/remembered_choice.h"
#include "vadra/gui/fatal_window.h"
#include "vadra/gui/loader_window.h"
#include "vadra/gui/port_window.h"
#include "vadra/load/monitor_override.h"
#include "vadra/link/port_names.h"

using namespace vadra;
using vadra::test::Accept;
using vadra::test::OpenDialog;

namespace {

constexpr int kLoadTimeoutMs = 10000;
constexpr uint32_t kKind9Flash = 0xC00000;

// The quick stages, but the ROM file is read and checked as a load reads it;
// programming keeps the path it was given.
LoadStages CheckingStages(std::shared_ptr<std::string> programmed = nullptr) {
  LoadStages s = test::QuickStages();
  s.checkRomFile = DefaultLoadStages().checkRomFile;
  s.programRomFile = [programmed](LoadPass&, const RomImage& rom) {
    if (programmed) *programmed = rom.path;
    return ProgramResult();
  };
  return s;
}

bool Green(LoaderWindow& f5) { return f5.romFileSelectedLamp->brushColor() == kLampOnColour; }

// OK with what the port window shows, and the ROM file's check answered.
bool PressOk(LoaderWindows& w) {
  QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
  return QTest::qWaitFor([&] { return !w.loaderWindow->RomFileCheckPending(); }, kLoadTimeoutMs);
}

bool Load(LoaderWindow& f5) {
  QTest::mouseClick(f5.startButton, Qt::LeftButton);
  return QTest::qWaitFor([&] { return !f5.Controller().Busy() && !f5.flashStateLabel->text().isEmpty(); },
                         kLoadTimeoutMs);
}

void Drop(QWidget* target, const QString& file) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(file)});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return;
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

}  // namespace

class RomFileTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // Whatever the windows might reach of the user's own settings is a test
    // location here.
    QStandardPaths::setTestModeEnabled(true);
  }
  void init() {
    qunsetenv(kMonitorEnvVar);
    qunsetenv(kFlashRangeEnvVar);
  }
  void cleanup() { qunsetenv(kFlashRangeEnvVar); }

  // The lamp means the file the next Start loads is there and passed the
  // load's check, for the kind chosen (and the flash range set for the
  // windows); the hint says what Start will do.
  void lampAndHintFollowTheCheck_data() {
    QTest::addColumn<QString>("file");  // written in the scratch directory as vadra.rom
    QTest::addColumn<QByteArray>("range");  // $VADRA_FLASH_RANGE; empty: unset
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("line");
    QTest::newRow("in kind 9's flash") << "good" << QByteArray() << true << "checked: 3\u00A0200 data bytes";
    QTest::newRow("missing") << "" << QByteArray() << false << "vadra.rom";
    QTest::newRow("kind 9 knows no window") << "outside" << QByteArray() << true << "checked: ";
    QTest::newRow("outside the range set") << "outside" << QByteArray("0xC00000:0xC7FFFF") << false
                                           << "line 2: data at 0x000000..0x00001F lie outside the flash range";
    QTest::newRow("inside the range set") << "good" << QByteArray("0xC00000:0xC7FFFF") << true << "checked: ";
    QTest::newRow("not S-records") << "binary" << QByteArray() << false << "";
  }
  void lampAndHintFollowTheCheck() {
    QFETCH(QString, file);
    QFETCH(QByteArray, range);
    QFETCH(bool, passes);
    QFETCH(QString, line);
    if (!range.isEmpty()) qputenv(kFlashRangeEnvVar, range);
    rig::ScratchDir dir;
    QVERIFY(dir.ok());
    if (file == "good") QVERIFY(rig::WriteRomFile("vadra.rom", kKind9Flash, 100));
    if (file == "outside") QVERIFY(rig::WriteRomFile("vadra.rom", 0, 4));
    if (file == "binary") {
      QFile f("vadra.rom");
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray("\x7f" "ELF\x00\x01\x02", 7));
    }
    LoaderWindows w(CheckingStages());
    LoaderWindow& f5 = *w.loaderWindow;
    QTest::mouseClick(w.portWindow->PortButton(3), Qt::LeftButton);
    QVERIFY(PressOk(w));
    QCOMPARE(f5.romFileField->text(), dir.path() + "/vadra.rom");
    QCOMPARE(Green(f5), passes);
    QVERIFY2(f5.romFileCheckLabel->text().contains(line), qPrintable(f5.romFileCheckLabel->text()));
    QCOMPARE(f5.summaryLabel->text(), passes ? QStringLiteral("Start loads vadra.rom into the kind 9 board on COM3.")
                                        : QStringLiteral("Choose a ROM file that passes its check, then press Start."));
    // The other lamps and the status line are as they always were.
    QCOMPARE(f5.statusText->toPlainText(), QString());
    QCOMPARE(f5.connectedLamp->brushColor(), kLampOffColour);
    QVERIFY(f5.startButton->isEnabled());
  }

  // A file that passed and then went away: Start's own check finds it, and
  // the lamp no longer says it is selected.
  void fileGoneBeforeStartTurnsTheLampWhite() {
    rig::ScratchDir dir;
    QVERIFY(dir.ok());
    QVERIFY(rig::WriteRomFile("vadra.rom", kKind9Flash, 10));
    LoaderWindows w(CheckingStages());
    LoaderWindow& f5 = *w.loaderWindow;
    QVERIFY(PressOk(w));
    QVERIFY(Load(f5));
    QCOMPARE(f5.statusText->toPlainText(), QString(status::kCompleted));
    QVERIFY(Green(f5));

    QVERIFY(QFile::remove("vadra.rom"));
    QVERIFY(Load(f5));
    QCOMPARE(f5.statusText->toPlainText(), QString(status::kRomError));
    QVERIFY(!Green(f5));
    QCOMPARE(f5.flashStateLabel->text(), QStringLiteral("flash untouched"));
    QVERIFY2(f5.failureCauseLabel->text().contains("vadra.rom"), qPrintable(f5.failureCauseLabel->text()));
    QCOMPARE(f5.romFileCheckLabel->text(), f5.failureCauseLabel->text());
  }

  // Choose... and a drop each give the next Start its file, also after a
  // first load fixed the name; while a stage holds the link neither is taken.
  void chosenAndDroppedFilesAreLoaded() {
    rig::ScratchDir dir;
    QVERIFY(dir.ok());
    QVERIFY(rig::WriteRomFile("vadra.rom", kKind9Flash, 4));
    QVERIFY(QDir().mkdir("builds"));
    const QString chosen = dir.path() + "/builds/receiver-2.s19";
    const QString dropped = dir.path() + "/builds/receiver-3.mot";
    QVERIFY(rig::WriteRomFile(chosen, kKind9Flash, 8));
    QVERIFY(rig::WriteRomFile(dropped, kKind9Flash, 16));

    auto programmed = std::make_shared<std::string>();
    test::Gate gate;
    LoadStages stages = CheckingStages(programmed);
    stages.eraseFlash = [&gate](LoadPass&) {
      gate.Pass();
      return EraseResult();
    };
    LoaderWindows w(std::move(stages));
    const auto release = qScopeGuard([&gate] { gate.Open(); });
    LoaderWindow& f5 = *w.loaderWindow;
    QVERIFY(PressOk(w));
    QVERIFY(Load(f5));
    QCOMPARE(*programmed, std::string("vadra.rom"));  // the default, as it always was

    QTest::mouseClick(f5.chooseRomFileButton, Qt::LeftButton);
    QFileDialog* dialog = OpenDialog(&f5, "RomFileDialog");
    QVERIFY(dialog);
    QCOMPARE(dialog->nameFilters(),
             (QStringList{"ROM files (*.rom *.s19 *.s28 *.s37 *.srec *.mot *.hex *.ihex *.elf *.bin)",
                          "All files (*)"}));
    Accept(dialog, chosen);
    QCOMPARE(f5.romFileField->text(), chosen);
    QTRY_COMPARE(f5.romFileCheckLabel->text(), QStringLiteral("checked: 256 data bytes"));
    QVERIFY(Green(f5));
    QVERIFY(f5.summaryLabel->text().contains("receiver-2.s19"));
    QVERIFY(Load(f5));
    QCOMPARE(QString::fromStdString(*programmed), chosen);

    Drop(&f5, dropped);
    QCOMPARE(f5.romFileField->text(), dropped);
    QTRY_COMPARE(f5.romFileCheckLabel->text(), QStringLiteral("checked: 512 data bytes"));

    // Held in the erase: the chooser is greyed out and a drop is refused.
    gate.Close();
    QTest::mouseClick(f5.startButton, Qt::LeftButton);
    QTRY_COMPARE(f5.statusText->toPlainText(), QString(status::kErasing));
    QVERIFY(!f5.chooseRomFileButton->isEnabled());
    Drop(&f5, chosen);
    QVERIFY(!f5.ChooseRomFile(chosen));
    QCOMPARE(f5.romFileField->text(), dropped);
    gate.Open();
    QTRY_VERIFY_WITH_TIMEOUT(f5.chooseRomFileButton->isEnabled() && f5.startButton->isEnabled(), kLoadTimeoutMs);
    QCOMPARE(QString::fromStdString(*programmed), dropped);
  }

  // Port, kind, monitor file and ROM file come back in the next run; the
  // command-line shortcut still presses its own port.
  void choiceIsRememberedBetweenRuns() {
    rig::ScratchDir dir;
    QVERIFY(dir.ok());
    const QString rom = dir.path() + "/receiver.s19";
    QVERIFY(rig::WriteRomFile(rom, kKind9Flash, 4));
    const QString monitor = dir.path() + "/mon.s19";
    {
      QFile f(monitor);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("S3090000080001020304E4\nS70500000800F2\n");
    }
    auto settings = std::make_shared<QSettings>(dir.path() + "/settings.ini", QSettings::IniFormat);
    {
      LoaderWindows w(CheckingStages(), {}, {}, false, settings);
      QTest::mouseClick(w.portWindow->PortButton(12), Qt::LeftButton);
      w.portWindow->kindCombo->setCurrentIndex(8);  // kind 9: the monitor file is one of its
      QTest::mouseClick(w.portWindow->chooseMonitorFileButton, Qt::LeftButton);
      QFileDialog* dialog = OpenDialog(w.portWindow.get(), "MonitorFileDialog");
      QVERIFY(dialog);
      Accept(dialog, monitor);
      QCOMPARE(w.portWindow->monitorFileField->text(), monitor);
      QVERIFY(PressOk(w));
      QVERIFY(w.loaderWindow->Controller().Choice().monitorImage);
      QVERIFY(w.loaderWindow->ChooseRomFile(rom));
    }
    QCOMPARE(settings->value("port").toString(), QString::fromLatin1(portNames[11]));

    {
      LoaderWindows again(CheckingStages(), {}, {}, false, settings);
      QVERIFY(again.portWindow->PortButton(12)->isChecked());
      QCOMPARE(again.portWindow->PortIndex(), 11);
      QCOMPARE(int(again.portWindow->Kind()), 9);
      QCOMPARE(again.portWindow->monitorFileField->text(), monitor);
      QCOMPARE(again.loaderWindow->romFileField->text(), rom);
      QVERIFY(PressOk(again));
      QCOMPARE(again.loaderWindow->Controller().Choice().port, std::string(portNames[11]));
      QVERIFY(again.loaderWindow->Controller().Choice().monitorImage);
      QVERIFY(Green(*again.loaderWindow));
    }
    {
      // "2" presses COM2 and OK by itself, whatever was remembered.
      LoaderWindows shortcut(CheckingStages(), "2", {}, false, settings);
      shortcut.portWindow->activateWindow();
      QTRY_VERIFY(shortcut.loaderWindow->isVisible());
      QCOMPARE(shortcut.loaderWindow->Controller().Choice().port, std::string(portNames[1]));
    }
    // A port that is no row of the list (a device path) and a kind that is
    // no kind leave the defaults; the port's text is kept as it was.
    settings->setValue("port", "/dev/serial/by-id/usb-adapter");
    settings->setValue("kind", 42);
    settings->setValue("monitorFile", "");
    {
      LoaderWindows odd(CheckingStages(), {}, {}, false, settings);
      QCOMPARE(odd.portWindow->PortIndex(), 0);
      QCOMPARE(int(odd.portWindow->Kind()), 9);
      QCOMPARE(odd.portWindow->monitorFileField->text(), QString());
      QCOMPARE(RememberedChoice::Load(*settings).port, QStringLiteral("/dev/serial/by-id/usb-adapter"));
    }
  }

  // After the attempts allowed, the fatal-error window is modal, its text
  // cannot be edited and nothing behind it can be pressed.
  void fatalWindowHoldsTheProgram() {
    rig::ScratchDir dir;
    QVERIFY(dir.ok());
    QVERIFY(rig::WriteRomFile("vadra.rom", kKind9Flash, 4));
    LoadStages stages = CheckingStages();
    stages.programRomFile = [](LoadPass&, const RomImage&) { return ProgramResult(Fail(LoadError::kBlockFailed)); };
    LoaderWindows w(std::move(stages));
    LoaderWindow& f5 = *w.loaderWindow;
    QVERIFY(PressOk(w));
    for (int attempt = 1; attempt <= kFailedLoadsAllowed; ++attempt) QVERIFY(Load(f5));
    QTRY_VERIFY(w.fatalWindow->isVisible());
    QCOMPARE(w.fatalWindow->windowModality(), Qt::ApplicationModal);
    QVERIFY(w.fatalWindow->messageText->isReadOnly());
    QVERIFY(!f5.startButton->isEnabled());
    QVERIFY(!f5.chooseRomFileButton->isEnabled());
    QVERIFY(!f5.ChooseRomFile(dir.path() + "/vadra.rom"));
    f5.OnStartClicked();  // a press that would load again is ignored as well
    QVERIFY(!f5.Controller().Busy());
  }
};

QTEST_MAIN(RomFileTest)
#include "rom_file_test.moc"
