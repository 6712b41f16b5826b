// The three windows and their handlers, driven as the operator would, over a
// stage table that needs no board.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <string>

#include "fake_stages.h"
#include "vadra/app/flash_range.h"
#include "vadra/app/load_controller.h"
#include "vadra/app/status_texts.h"
#include "vadra/gui/program.h"
#include "vadra/gui/fatal_window.h"
#include "vadra/gui/loader_window.h"
#include "vadra/gui/port_window.h"
#include "vadra/load/monitor_override.h"
#include "vadra/link/port_driver.h"
#include "vadra/link/port_names.h"
#include "vadra/link/stop.h"
#include "vadra/app/load_choice.h"

using namespace vadra;

namespace {

// Lamp numbers start at 1, so the loop runs from 1 to kLampCount inclusive and casts each number
// to Lamp. One lamp of another colour is enough for false, which lets the same check serve for all
// off before a load and all on after it.
bool AllLamps(LoaderWindow& f, const QColor& c) {
  for (int n = 1; n <= kLampCount; ++n) {
    if (f.LampFor(static_cast<Lamp>(n))->brushColor() != c) return false;
  }
  return true;
}

// How the stage table of a report test fails.
enum class Fault { None, RomRefused, EraseUnconfirmed, ProgramCutShort };
// The ProgramCutShort stage leaves this value in the pass and the expected label text is made from
// it too, so both sides of that comparison come from one place. 512 is 0x200, which is how far
// 0xC00200 lies above 0xC00000, and the cause text of that row names the same address.
const FlashState kPartlyWritten{FlashState::Kind::kPartlyWritten, 512, 1024, 0xC00200};

// A monitor file for kind 9: four bytes at 0x0800, inside its monitor RAM.
constexpr char kMonitorRecord[] = "S3090000080001020304E4\n";
// An S-record's last byte is the ones' complement of the low byte of the sum of its count, address
// and data bytes. Here 09 + 08 + 01 + 02 + 03 + 04 = 1B, whose complement is E4, so E5 is wrong by
// one while the rest of the record stays well formed.
constexpr char kMonitorRecordBadSum[] = "S3090000080001020304E5\n";
// The S7 record closes the file with a start address of 0x0800. Its checksum follows the same
// rule: 05 + 08 = 0D, complement F2.
constexpr char kMonitorEnd[] = "S70500000800F2\n";

// The file is closed, and so flushed, when `file` leaves scope, so a caller may have the path read
// as soon as this returns. Truncating lets a test write a mended file over a faulty one at the
// same path.
bool WriteFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Accepts every message box that opens while it lives, keeping the texts, so
// a step that warns never leaves a test waiting on a modal box.
class MessageBoxes {
 public:
  // A modal box runs its own event loop inside the call that opened it, and the timer keeps firing
  // in that loop, which is how the box gets closed while the test is still inside its click. Make
  // this object before the step that may warn. The lambda holds `this`, so the object must stay
  // where it was made.
  MessageBoxes() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // Only a QMessageBox is answered. Another kind of modal widget fails the cast and stays
      // open.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts << box->text();
        titles << box->windowTitle();
        // The text and title are taken before this call, which ends the box's event loop with Ok
        // as its result and lets the code that opened it go on.
        box->done(QMessageBox::Ok);
      }
    });
    timer_.start();
  }
  QStringList texts;
  QStringList titles;

 private:
  // Declared after the two lists, so it is destroyed before them and no timeout can reach a list
  // that is already gone.
  QTimer timer_;
};

}  // namespace

// QtTest runs each private slot as a test, apart from init and cleanup, which it calls around
// every data row, and the slots ending in _data, which supply the rows for the test of the same
// name. The tests that need windows build their own set, so a choice made in one does not carry
// into the next.
class WindowsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each test starts with no monitor file or flash range in the environment.
  void init() {
    qunsetenv(kMonitorEnvVar);
    qunsetenv(kFlashRangeEnvVar);
  }
  // A failed check returns from the test at once, so unsetting the variables at the end of a test
  // body could be skipped. QtTest calls this slot after a failure as well.
  void cleanup() {
    qunsetenv(kMonitorEnvVar);
    qunsetenv(kFlashRangeEnvVar);
  }

  void argumentText_data() {
    QTest::addColumn<QStringList>("argv");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QStringList{"vadra-load"} << "";
    QTest::newRow("one") << QStringList{"vadra-load", "2"} << "2";
    QTest::newRow("several, joined by blanks") << QStringList{"vadra-load", "1", "x"} << "1 x";
    QTest::newRow("leading blanks of a quoted argument") << QStringList{"vadra-load", "  2"} << "2";
    QTest::newRow("only blanks") << QStringList{"vadra-load", "  "} << "";
  }
  // `bytes` owns the characters and `ptrs` only points into them, so `bytes` is filled completely
  // first and must outlive the call. No null pointer follows the last entry, so only the count
  // tells ArgumentText where to stop.
  void argumentText() {
    QFETCH(QStringList, argv);
    QFETCH(QString, text);
    std::vector<QByteArray> bytes;
    std::vector<char*> ptrs;
    for (const QString& a : argv) bytes.push_back(a.toLocal8Bit());
    for (QByteArray& b : bytes) ptrs.push_back(b.data());
    QCOMPARE(QString::fromStdString(ArgumentText(int(ptrs.size()), ptrs.data())), text);
  }

  void noArgumentsOkShowsLoaderWindow() {
    LoaderWindows w(test::QuickStages());
    // Waits until the port window is really on screen, so that the visibility checks and the click
    // below do not race the window system.
    QVERIFY(QTest::qWaitForWindowExposed(w.portWindow.get()));
    QVERIFY(w.portWindow->PortButton(1)->isChecked());
    QVERIFY(!w.loaderWindow->isVisible());
    QVERIFY(!w.fatalWindow->isVisible());

    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    // PortButton counts from 1 and PortIndex from 0, so button 1 is index 0. The same index picks
    // the entry of portNames.
    QCOMPARE(w.portWindow->PortIndex(), 0);
    // OK hands the defaults to the next Start: COM1, kind 9, 9600.
    const LoadChoice choice = w.loaderWindow->Controller().Choice();
    QCOMPARE(choice.port, std::string("COM1"));
    QCOMPARE(int(choice.kind), 9);
    QCOMPARE(int(choice.monitorBaud), 9600);
    QVERIFY(!choice.monitorImage);
    // The label has a blank in the name here although the port handed on is COM1. Once a port
    // button is clicked it shows the portNames entry instead, as portChoice checks.
    QCOMPARE(w.loaderWindow->portNameLabel->text(), QStringLiteral("COM 1"));
    QVERIFY(!w.portWindow->isVisible());
    QVERIFY(w.loaderWindow->isVisible());
    QVERIFY(w.loaderWindow->isEnabled());
    QVERIFY(QTest::qWaitForWindowActive(w.loaderWindow.get()));
  }

  void argumentTwoPressesOkByItself() {
    LoaderWindows w(test::QuickStages(), "2 anything");
    // With this argument the port window presses its own OK when it is activated. Activation
    // arrives through the event loop, hence the polling check on the next line instead of an
    // immediate one.
    w.portWindow->activateWindow();
    QTRY_VERIFY(w.loaderWindow->isVisible());
    QCOMPARE(w.portWindow->PortIndex(), 1);
    QCOMPARE(w.loaderWindow->Controller().Choice().port, std::string(portNames[1]));
    QCOMPARE(w.loaderWindow->portNameLabel->text(), QString::fromLatin1(portNames[1]));
    // Shrunk, not hidden; the first port still shows as the chosen one.
    QVERIFY(w.portWindow->isVisible());
    QCOMPARE(w.portWindow->size(), QSize(0, 0));
    QVERIFY(w.portWindow->PortButton(1)->isChecked());
    // The first load starts by itself, on the port chosen.
    QTRY_COMPARE_WITH_TIMEOUT(w.loaderWindow->Controller().LastReport().outcome, LoadOutcome::Done, 10000);
    QCOMPARE(w.loaderWindow->statusText->toPlainText(), QString(status::kCompleted));
  }

  // With an argument that names no port, activation must not press OK. A click on OK then shrinks
  // the port window instead of hiding it and begins the first load.
  void otherArgumentOnlyShrinksAtOk() {
    LoaderWindows w(test::QuickStages(), "x");
    w.portWindow->activateWindow();
    // The window has to be active before the next check means anything, since activation is the
    // moment at which an OK pressed by itself would come.
    QVERIFY(QTest::qWaitForWindowActive(w.portWindow.get()));
    QVERIFY(!w.loaderWindow->isVisible());
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    QVERIFY(w.loaderWindow->isVisible());
    QVERIFY(w.portWindow->isVisible());
    QCOMPARE(w.portWindow->size(), QSize(0, 0));
    // Any argument: the OK pressed Start as well.
    QVERIFY(w.loaderWindow->Controller().Busy());
    QVERIFY(!w.loaderWindow->startButton->isEnabled());
  }

  // pressesOk is true in just two rows, where a click on port 1 or port 2 with argument 1 acts as
  // OK too. In the other rows the click only chooses the port.
  void portChoice_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("pressesOk");
    QTest::newRow("port 3") << "" << 3 << false;
    QTest::newRow("port 10, first device-namespace row") << "" << 10 << false;
    QTest::newRow("port 20") << "" << 20 << false;
    QTest::newRow("port 2 without arguments") << "" << 2 << false;
    QTest::newRow("port 1 with argument 1") << "1" << 1 << true;
    QTest::newRow("port 2 with argument 1") << "1" << 2 << true;
    QTest::newRow("port 3 with argument 2") << "2" << 3 << false;
    QTest::newRow("port 20 with argument 2") << "2" << 20 << false;
  }
  void portChoice() {
    QFETCH(QString, args);
    QFETCH(int, port);
    QFETCH(bool, pressesOk);
    LoaderWindows w(test::QuickStages());
    // Arguments set after the windows exist, so that activation does not
    // press OK before the click under test.
    w.SetCommandArgs(args.toStdString());
    QTest::mouseClick(w.portWindow->PortButton(port), Qt::LeftButton);
    QVERIFY(w.portWindow->PortButton(port)->isChecked());
    QCOMPARE(w.portWindow->PortIndex(), port - 1);
    // Only OK hands the port on.
    QCOMPARE(w.loaderWindow->Controller().Choice().port,
             std::string(pressesOk ? portNames[port - 1] : "COM1"));
    // The label follows the click itself, even where nothing was handed on. For port 3 without
    // arguments it already shows portNames[2] while the controller's choice is still COM1.
    QCOMPARE(w.loaderWindow->portNameLabel->text(), QString::fromLatin1(portNames[port - 1]));
    // The label grows to show the whole name.
    QVERIFY(w.loaderWindow->portNameLabel->width() >= w.loaderWindow->portNameLabel->sizeHint().width());
    QCOMPARE(w.loaderWindow->isVisible(), pressesOk);
  }

  void kindChoice_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("baud");
    QTest::newRow("kind 1") << 1 << 9600;
    QTest::newRow("kind 8") << 8 << 9600;
    QTest::newRow("kind 10 expects the monitor at 38400") << 10 << 38400;
  }
  // The combo box lists the kinds in order from 1, so kind n sits at index n - 1 and the default
  // kind 9 at index 8. The monitor rate follows from the kind: choosing kind 10 raises it from
  // 9600 to 38400 without a control of its own being touched.
  void kindChoice() {
    QFETCH(int, kind);
    QFETCH(int, baud);
    LoaderWindows w(test::QuickStages());
    QCOMPARE(int(w.portWindow->Kind()), 9);
    QCOMPARE(w.portWindow->kindCombo->currentIndex(), 8);
    w.portWindow->kindCombo->setCurrentIndex(kind - 1);
    QCOMPARE(int(w.portWindow->Kind()), kind);
    QCOMPARE(int(w.portWindow->MonitorBaud()), baud);
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    const LoadChoice choice = w.loaderWindow->Controller().Choice();
    QCOMPARE(int(choice.kind), kind);
    QCOMPARE(int(choice.monitorBaud), baud);
    // Every new port window starts from the defaults again.
    w.loaderWindow.reset();
    w.fatalWindow.reset();
    w.portWindow.reset();
    PortWindow again;
    QCOMPARE(int(again.Kind()), 9);
    QCOMPARE(int(again.MonitorBaud()), 9600);
    QCOMPARE(again.PortIndex(), 0);
  }

  void okKeepsTheProgramsPortDriver() {
    // The port window has no control for the driver: OK hands on the one the
    // program was made with.
    int made = 0;
    // The factory makes no driver, it only counts its calls. `made` is captured by reference and
    // declared before the windows, so it outlives each copy of the factory they hold.
    PortDriverFactory factory = [&made](const std::string&, const StopRequest&) {
      ++made;
      return std::unique_ptr<PortDriver>();
    };
    LoaderWindows w(test::QuickStages(), {}, factory);
    QTest::mouseClick(w.portWindow->PortButton(4), Qt::LeftButton);
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    const LoadChoice choice = w.loaderWindow->Controller().Choice();
    QCOMPARE(choice.port, std::string(portNames[3]));
    QVERIFY(choice.driverFactory);
    StopRequest stop;
    // The null driver is the lambda's own result, which shows that this factory was reached and
    // not a default one. The count of 1 that follows is this very call, so neither making the
    // windows nor OK asked for a driver.
    QVERIFY(!choice.driverFactory(choice.port, stop));
    QCOMPARE(made, 1);
  }

  void monitorFileIsTakenOnceAtOk() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("mon.s19");
    QVERIFY(WriteFile(path, QByteArray(kMonitorRecord) + kMonitorEnd));
    std::string reason;
    // The expected image comes from the program's own reader, with 9 as the kind because the port
    // window is left at its default. A file that cannot be read fails here with its reason, before
    // any window is involved.
    const auto expected = LoadMonitorOverride(QFile::encodeName(path).constData(), 9, reason);
    QVERIFY2(expected, reason.c_str());
    qputenv(kMonitorEnvVar, QFile::encodeName(path));

    MessageBoxes boxes;
    // An argument keeps the port window shown, so OK can be pressed again.
    LoaderWindows w(test::QuickStages(), "x");
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    // Looked at before the window checks, so that a refusal is reported with the text of its
    // message box and not merely as a loader window that did not appear.
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    QVERIFY(w.loaderWindow->isVisible());
    const std::shared_ptr<const std::string> taken = w.loaderWindow->Controller().Choice().monitorImage;
    QVERIFY(taken);
    QCOMPARE(*taken, *expected);

    // A later OK hands on the same image without reading the file again.
    QVERIFY(QFile::remove(path));
    // The port window has shrunk to nothing by now, so click() presses the button without needing
    // a mouse position in it.
    w.portWindow->okButton->click();
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    // Compares the pointers, not the bytes: OK must hand on the same object. `taken` keeps the
    // first image alive, so a newly read one could not turn up at the same address and pass by
    // chance.
    QVERIFY(w.loaderWindow->Controller().Choice().monitorImage.get() == taken.get());
  }

  void faultyMonitorFileKeepsThePortWindow() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("mon.s19");
    QVERIFY(WriteFile(path, QByteArray(kMonitorRecordBadSum) + kMonitorEnd));
    qputenv(kMonitorEnvVar, QFile::encodeName(path));

    MessageBoxes boxes;
    LoaderWindows w(test::QuickStages());
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    // Said at OK, naming the file; nothing is handed on and the port window stays.
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.front().contains("mon.s19"), qPrintable(boxes.texts.front()));
    QVERIFY(w.portWindow->isVisible());
    QVERIFY(!w.loaderWindow->isVisible());
    QVERIFY(!w.loaderWindow->Controller().Choice().monitorImage);

    // Mended, the file is read at the next OK.
    QVERIFY(WriteFile(path, QByteArray(kMonitorRecord) + kMonitorEnd));
    // The variable still names the same path and the windows are the same ones, so this press
    // shows that a refused file is not remembered as the answer. The list of texts is cumulative,
    // so a size that is still 1 means this OK raised no box.
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(w.loaderWindow->isVisible());
    QVERIFY(w.loaderWindow->Controller().Choice().monitorImage);
  }

  // Kinds 9 and 10 carry only a stand-in monitor: without the board's own,
  // OK says so in the port window's terms and stays, so another kind can be
  // chosen. The in-process simulated board runs the stand-in.
  void standInMonitorIsSaidAtOk_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("simulated");
    QTest::addColumn<bool>("refused");
    QTest::newRow("kind 9") << 9 << false << true;
    QTest::newRow("kind 10") << 10 << false << true;
    QTest::newRow("kind 9 on the simulated board") << 9 << true << false;
    QTest::newRow("kind 4") << 4 << false << false;
  }
  // The first half is common to all rows: a refused OK keeps the port window up and the loader
  // window hidden, an accepted one does the reverse. The refused rows then go on to show that
  // changing the kind is enough to get through.
  void standInMonitorIsSaidAtOk() {
    QFETCH(int, kind);
    QFETCH(bool, simulated);
    QFETCH(bool, refused);
    MessageBoxes boxes;
    // These are the default stages, not the quick ones. No argument is given, so OK does not press
    // Start and no load runs with them.
    LoaderWindows w(DefaultLoadStages(), {}, {}, simulated);
    w.portWindow->ShowKind(kind);
    // Port 3 serves as a marker. The controller's choice is COM1 until an OK hands something on,
    // so finding portNames[2] there after a refusal would mean that part of the choice had slipped
    // through.
    QTest::mouseClick(w.portWindow->PortButton(3), Qt::LeftButton);
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    QCOMPARE(w.loaderWindow->isVisible(), !refused);
    QCOMPARE(w.portWindow->isVisible(), refused);
    if (!refused) {
      QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
      QCOMPARE(int(w.loaderWindow->Controller().Choice().kind), kind);
      return;
    }
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.texts.front(),
             QStringLiteral("Kind %1 needs the board's own monitor. Choose its S-record file as the Monitor file "
                            "(or name it in VADRA_MONITOR before starting), or choose another kind.")
                 .arg(kind));
    QCOMPARE(boxes.titles.front(), w.portWindow->windowTitle());
    QVERIFY(w.loaderWindow->Controller().Choice().port != portNames[2]);  // nothing handed on
    // Another kind is taken at the next OK.
    w.portWindow->ShowKind(4);
    // The same windows are used again after the refusal, with port 3 still chosen. No second box
    // may open, so the number of texts stays 1.
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(w.loaderWindow->isVisible());
    QCOMPARE(int(w.loaderWindow->Controller().Choice().kind), 4);
  }

  // A flash range that is not LO:HI is said at OK and nothing is handed on;
  // mended, the next OK hands on the window it names.
  void faultyFlashRangeKeepsThePortWindow() {
    // Both numbers are well formed, but the lower bound is one above the upper: 0xC80000 against
    // 0xC7FFFF. The range is refused for its order, not for its spelling.
    qputenv(kFlashRangeEnvVar, "0xC80000:0xC7FFFF");
    MessageBoxes boxes;
    LoaderWindows w(test::QuickStages());
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.front().startsWith("VADRA_FLASH_RANGE: expected LO:HI"), qPrintable(boxes.texts.front()));
    QVERIFY(w.portWindow->isVisible());
    QVERIFY(!w.loaderWindow->isVisible());

    // Changed while the windows exist: the range is read at each OK, not when the windows are
    // made.
    qputenv(kFlashRangeEnvVar, "0xC00000:0xC7FFFF");
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(w.loaderWindow->isVisible());
    // The window holds both numbers as they were written. The upper one stays 0xC7FFFF and is not
    // rounded up to 0xC80000.
    QCOMPARE(w.loaderWindow->Controller().Choice().flashRange, std::optional<AddressWindow>({0xC00000, 0xC7FFFF}));
  }

  void layoutAsDescribed() {
    LoaderWindows w(test::QuickStages());
    LoaderWindow& f5 = *w.loaderWindow;
    const char* names[] = {
        "mainPanel",          "statusGroup",         "statusPanel",         "statusText",           "progressBar",
        "startButton",        "exitButton",          "lampPanel",           "connectedLamp",        "connectedLabel",
        "monitorRunningLamp", "monitorRunningLabel", "romFileSelectedLamp", "romFileSelectedLabel", "flashErasedLamp",
        "flashErasedLabel",   "uploadingLamp",       "uploadingLabel",      "uploadedLamp",         "uploadedLabel",
        "portNameLabel",      "tickTimer",           "restartButton",       "changePortButton"};
    // The controls are looked up by object name, so renaming one fails here. The type asked for is
    // QObject because tickTimer is not a widget.
    for (const char* name : names) QVERIFY2(f5.findChild<QObject*>(name), name);
    for (int n = 1; n <= 20; ++n) {
      QVERIFY(w.portWindow->findChild<QRadioButton*>(QStringLiteral("portButton%1").arg(n)));
    }
    QCOMPARE(w.portWindow->width(), 225);

    // Every drawn control keeps its place and size; a caption may only be
    // wider. The report rows lie below the drawn client area of 573 by 340.
    struct Place {
      // When `caption` is set, the width in `rect` is a lower limit, since the text may need more
      // room in another font. connectedLabel may be 141 pixels wide or more, but its position and
      // its height of 16 are fixed.
      const char* name;
      QRect rect;
      bool caption;
    };
    const Place places[] = {
        {"mainPanel", {0, 0, 573, 337}, false},
        {"statusGroup", {16, 24, 545, 137}, false},
        {"statusPanel", {8, 16, 529, 113}, false},
        {"statusText", {8, 16, 513, 33}, false},
        {"progressBar", {8, 72, 513, 33}, false},
        {"startButton", {16, 280, 89, 33}, false},
        {"exitButton", {480, 280, 81, 33}, false},
        {"lampPanel", {16, 168, 545, 89}, false},
        {"connectedLamp", {16, 16, 17, 17}, false},
        {"connectedLabel", {40, 16, 141, 16}, true},
        {"monitorRunningLamp", {16, 48, 17, 17}, false},
        {"monitorRunningLabel", {40, 48, 111, 16}, true},
        {"romFileSelectedLamp", {200, 16, 17, 17}, false},
        {"romFileSelectedLabel", {224, 16, 113, 16}, true},
        {"flashErasedLamp", {200, 48, 17, 17}, false},
        {"flashErasedLabel", {224, 48, 132, 16}, true},
        {"uploadingLamp", {368, 16, 17, 17}, false},
        {"uploadingLabel", {392, 16, 123, 16}, true},
        {"uploadedLamp", {368, 48, 17, 17}, false},
        {"uploadedLabel", {392, 48, 121, 16}, true},
        {"portNameLabel", {272, 8, 40, 16}, true},
        {"restartButton", {384, 280, 89, 33}, false},
    };
    for (const Place& p : places) {
      // geometry() is relative to the parent widget, so the rectangles in the table are not all in
      // one coordinate system. Each name in the table also stands in the list searched above, so a
      // lookup that finds nothing has already failed there.
      const QRect got = f5.findChild<QWidget*>(p.name)->geometry();
      QVERIFY2(got.topLeft() == p.rect.topLeft() && got.height() == p.rect.height() &&
                   (p.caption ? got.width() >= p.rect.width() : got.width() == p.rect.width()),
               p.name);
    }
    QCOMPARE(f5.width(), 573);
    QVERIFY(f5.reportPanel->y() >= 340);
    QVERIFY(f5.rect().contains(f5.reportPanel->geometry()));
    for (QLabel* report : {f5.failureCauseLabel, f5.flashStateLabel}) {
      QVERIFY(report->text().isEmpty());
      QVERIFY(f5.reportPanel->rect().contains(report->geometry()));
    }

    // Frames: close box only on the port and loader windows; a sizeable fatal window.
    for (QWidget* win : {static_cast<QWidget*>(w.portWindow.get()), static_cast<QWidget*>(&f5)}) {
      QVERIFY(win->windowFlags() & Qt::WindowCloseButtonHint);
      QVERIFY(!(win->windowFlags() & Qt::WindowMinMaxButtonsHint));
      // Equal minimum and maximum sizes are what keep the operator from resizing a window. The
      // fatal window must differ in the two.
      QCOMPARE(win->minimumSize(), win->maximumSize());
    }
    QVERIFY(w.fatalWindow->minimumSize() != w.fatalWindow->maximumSize());

    // QFontInfo tells the size of the font actually in use, where QFont would only repeat the size
    // asked for.
    QCOMPARE(QFontInfo(w.portWindow->PortButton(5)->font()).pixelSize(), 11);
    QCOMPARE(QFontInfo(w.fatalWindow->messageText->font()).pixelSize(), 11);
    QCOMPARE(QFontInfo(f5.romFileSelectedLabel->font()).pixelSize(), 13);
    QCOMPARE(QFontInfo(f5.restartButton->font()).pixelSize(), 12);

    QCOMPARE(f5.flashErasedLamp->size(), QSize(17, 17));
    QVERIFY(AllLamps(f5, kLampOffColour));
    QVERIFY(!f5.connectedLabel->toolTip().isEmpty());
    QVERIFY(f5.statusText->isReadOnly());
    QCOMPARE(f5.statusText->focusPolicy(), Qt::NoFocus);
    QCOMPARE(f5.statusText->toPlainText(), QString());
    // The alignment is set as the document's default option, so it also holds for texts put in
    // later, not just for the present one.
    QCOMPARE(f5.statusText->document()->defaultTextOption().alignment(), Qt::AlignHCenter);
    QVERIFY(f5.tickTimer->isSingleShot());
    QCOMPARE(f5.tickTimer->interval(), 1000);
    QVERIFY(!f5.tickTimer->isActive());
    // isHidden() and not isVisible(): the loader window has not been shown yet, so each of its
    // controls counts as not visible, whether or not it was hidden on purpose.
    QVERIFY(f5.restartButton->isHidden());
    QVERIFY(!f5.restartButton->isEnabled());
    QCOMPARE(f5.progressBar->maximum(), 100);

    // Compared character by character, leading blanks and spelling included, so a change to the
    // message has to be made here too. Only the first four lines are fixed.
    QCOMPARE(w.fatalWindow->messageText->toPlainText().split('\n').mid(0, 4),
             (QStringList{" FATAL ERROR !!!", "Kormix excesses number of attempts allowed.",
                          " Please re-cycle power on the targer,", " and restart Kormix again."}));
  }

  void titlesAreTheCaptionsAlone() {
    // Sets names that belong to the whole application, not to these windows, so they stay in force
    // for the tests that run after this one.
    NameApplication();
    LoaderWindows w(test::QuickStages());
    QCOMPARE(w.portWindow->windowTitle(), QStringLiteral("Torvi_Load 1.4"));
    QCOMPARE(w.loaderWindow->windowTitle(), QStringLiteral("Vadra_Load v1.42"));
    QCOMPARE(w.fatalWindow->windowTitle(), QString());
    // A display name of its own would be appended to every caption.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("vadra-load"));
    // The program's own message box still says whose it is.
    MessageBoxes boxes;
    // Returns only once its box has been closed, which is why `boxes` is made first.
    ShowException("out of memory");
    QCOMPARE(boxes.titles, QStringList{QString::fromLatin1(kProgramCaption)});
    QCOMPARE(boxes.texts, QStringList{"out of memory"});
  }

  // The port window's closed signal is what stands for the end of the program in these tests. The
  // fatal window is shown by hand here; fatalErrorAfterRepeatedFailures gets to it through failed
  // loads.
  void continueEndsProgram() {
    LoaderWindows w(test::QuickStages());
    QSignalSpy ended(w.portWindow.get(), &PortWindow::closed);
    w.fatalWindow->show();
    QTest::mouseClick(w.fatalWindow->continueButton, Qt::LeftButton);
    QCOMPARE(ended.count(), 1);
  }

  void exitAndCloseBoxEndTheProgram_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Exit") << false;
    QTest::newRow("close box") << true;
  }
  void exitAndCloseBoxEndTheProgram() {
    QFETCH(bool, closeBox);
    LoaderWindows w(test::QuickStages());
    QSignalSpy ended(w.portWindow.get(), &PortWindow::closed);
    // OK swaps the port window for the loader window, the state in which Exit and the close box
    // are offered. Ending must then not bring the port window back, as the last check shows.
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    if (closeBox) {
      w.loaderWindow->close();
    } else {
      QTest::mouseClick(w.loaderWindow->exitButton, Qt::LeftButton);
    }
    QCOMPARE(ended.count(), 1);
    QVERIFY(!w.portWindow->isVisible());
  }

  void quickLoadShowsRestartReceiver() {
    LoaderWindows w(test::QuickStages());
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    LoaderWindow& f5 = *w.loaderWindow;
    QStringList statuses;
    // Connected after OK and before Start, so the list begins with the first text of this load.
    // Recording each change catches texts that a polling check would miss with stages this quick.
    connect(f5.statusText, &QTextEdit::textChanged, this,
            [&] { statuses << f5.statusText->toPlainText(); });
    QTest::mouseClick(f5.startButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(QString(status::kCompleted)), 10000);
    QTRY_VERIFY(f5.startButton->isEnabled());
    // Every text of both workers reached the status line, in order.
    const QStringList expected{status::kInitializing, status::kConnecting, status::kLoadingDemon,
                               status::kDemonRunning, status::kBlank,      status::kErasing,
                               status::kErased,       "Loading vadra.rom", status::kCompleted};
    // The whole lists are compared, so a text that is missing, extra, repeated or out of order
    // fails.
    QCOMPARE(statuses, expected);
    QVERIFY(AllLamps(f5, kLampOnColour));
    QVERIFY(f5.restartButton->isVisible());
    QVERIFY(f5.restartButton->isEnabled());
    // The bar starts out with a maximum of 100, as layoutAsDescribed checks, and the load sets it
    // to 10.
    QCOMPARE(f5.progressBar->maximum(), 10);
  }

  // The fault travels as an int because QtTest can store that in a column without the enum being
  // declared as a metatype. The flash texts are built with FlashState::Text(), so this test checks
  // which state is shown and leaves the wording to that function.
  void loadEndShowsCauseAndFlashState_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("flash");
    QTest::addColumn<bool>("startAgain");
    QTest::newRow("ROM file refused, nothing sent")
        << int(Fault::RomRefused) << "line 12: checksum mismatch (7A != FF)"
        << QString::fromStdString(FlashState{}.Text()) << true;
    QTest::newRow("erase not confirmed")
        << int(Fault::EraseUnconfirmed) << "no status to the erase"
        << QString::fromStdString(FlashState{FlashState::Kind::kEraseFailed}.Text()) << false;
    QTest::newRow("board silent part-way through programming")
        << int(Fault::ProgramCutShort) << "flash block at 0xC00200 (256 bytes): no answer"
        << QString::fromStdString(kPartlyWritten.Text()) << true;
    QTest::newRow("completed") << int(Fault::None) << ""
                               << QString::fromStdString(FlashState{FlashState::Kind::kWritten}.Text())
                               << true;
  }
  void loadEndShowsCauseAndFlashState() {
    QFETCH(int, fault);
    QFETCH(QString, cause);
    QFETCH(QString, flash);
    QFETCH(bool, startAgain);
    LoadStages stages = test::QuickStages();
    // Each case replaces one stage of the quick table and leaves the rest working, so the load
    // gets as far as that stage. The table must be complete before it is moved into the windows.
    switch (Fault(fault)) {
      case Fault::RomRefused:
        stages.checkRomFile = [](const std::string& path, const TargetKindRow& row, const RomInput&,
                                 const std::optional<AddressWindow>&) {
          RomCheck c = test::PassedCheck(path, row.romPath, 10);
          c.ok = false;
          c.error = {12, "checksum mismatch (7A != FF)"};
          return c;
        };
        break;
      case Fault::EraseUnconfirmed:
        stages.eraseFlash = [](LoadPass& session) {
          // The stage has to leave the flash state in the pass itself, because the error it
          // returns carries only the cause. The two end up in separate rows of the window.
          session.flash = {FlashState::Kind::kEraseFailed};
          return EraseResult(Fail(LoadError::kEraseFailed, "no status to the erase"));
        };
        break;
      case Fault::ProgramCutShort:
        stages.programRomFile = [](LoadPass& session, const RomImage&) {
          session.flash = kPartlyWritten;
          return ProgramResult(Fail(LoadError::kBlockFailed, "flash block at 0xC00200 (256 bytes): no answer"));
        };
        break;
      case Fault::None:
        stages.programRomFile = [](LoadPass& session, const RomImage&) {
          session.flash = {FlashState::Kind::kWritten};
          return ProgramResult();
        };
        break;
    }
    LoaderWindows w(std::move(stages));
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    LoaderWindow& f5 = *w.loaderWindow;
    QTest::mouseClick(f5.startButton, Qt::LeftButton);
    // Waits on the flash row, then compares the cause without waiting, so both rows have to be
    // filled in the same step.
    QTRY_COMPARE_WITH_TIMEOUT(f5.flashStateLabel->text(), flash, 10000);
    QCOMPARE(f5.failureCauseLabel->text(), cause);
    QCOMPARE(f5.Controller().LastReport().flashState, flash.toStdString());
    if (!startAgain) {
      QVERIFY(!f5.startButton->isEnabled());  // only Exit is left
      return;
    }
    // The next Start clears both at the press, before its connect reports.
    QTRY_VERIFY(f5.startButton->isEnabled());
    // The rows are read directly after the press. Waiting first would let this second load end and
    // fill them again.
    QTest::mouseClick(f5.startButton, Qt::LeftButton);
    QCOMPARE(f5.failureCauseLabel->text(), QString());
    QCOMPARE(f5.flashStateLabel->text(), QString());
  }

  void buttonsDisabledWhileBusy() {
    test::Gate gate;
    // Atomic because the restart stage runs on the controller's worker while the test reads the
    // count from the interface thread.
    std::atomic<int> restarts{0};
    LoadStages stages = test::QuickStages();
    stages.connectTarget = [&gate](LoadPass&) {
      gate.Pass();
      return ConnectResult(Found::kBootFirmware);
    };
    stages.restartReceiver = [&gate, &restarts](LoadPass&) {
      gate.Pass();
      ++restarts;
      return true;
    };
    LoaderWindows w(std::move(stages));
    // Declared after the windows and therefore destroyed before them: when a check fails and
    // returns early, the gate opens first and a worker held in a stage can finish before the
    // windows are taken down.
    const auto release = qScopeGuard([&gate] { gate.Open(); });
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    LoaderWindow& f5 = *w.loaderWindow;
    LoadController& c = f5.Controller();
    // Whatever the load shows, neither button looks usable until it is over.
    int usableDuringLoad = 0;
    // Checks at each status change during the load, since an enabled button could come and go
    // between two of the polling checks below. Violations are counted and compared with 0 at the
    // end, because a failed QVERIFY inside the lambda would not leave the test.
    connect(f5.statusText, &QTextEdit::textChanged, this, [&] {
      if (c.Busy() && (f5.startButton->isEnabled() || f5.restartButton->isEnabled())) ++usableDuringLoad;
    });

    QVERIFY(f5.startButton->isEnabled());
    // Closed before the press, so the worker is sure to be held in the connect stage and the busy
    // state can be examined at leisure.
    gate.Close();
    QTest::mouseClick(f5.startButton, Qt::LeftButton);
    QVERIFY(c.Busy());
    QVERIFY(!f5.startButton->isEnabled());
    QTRY_COMPARE(f5.statusText->toPlainText(), QString(status::kConnecting));  // held in the connect
    QVERIFY(!f5.startButton->isEnabled());
    gate.Open();
    QTRY_VERIFY_WITH_TIMEOUT(f5.startButton->isEnabled() && f5.restartButton->isEnabled(), 10000);
    QCOMPARE(f5.statusText->toPlainText(), QString(status::kCompleted));
    QVERIFY(!c.Busy());
    QCOMPARE(usableDuringLoad, 0);

    // Restart Receiver holds the link too: both buttons wait for its end.
    gate.Close();
    QTest::mouseClick(f5.restartButton, Qt::LeftButton);
    QVERIFY(c.Busy());
    QVERIFY(!f5.startButton->isEnabled());
    QVERIFY(!f5.restartButton->isEnabled());
    // During a restart the button is only disabled. It must not vanish, as it is the one just
    // pressed.
    QVERIFY(f5.restartButton->isVisible());
    gate.Open();
    QTRY_VERIFY_WITH_TIMEOUT(f5.startButton->isEnabled() && f5.restartButton->isEnabled(), 10000);
    QCOMPARE(restarts.load(), 1);
    QVERIFY(!c.Busy());
  }

  void emptyRomFileShowsAnEmptyBar() {
    LoadStages stages = test::QuickStages();
    stages.checkRomFile = [](const std::string& path, const TargetKindRow& row, const RomInput&,
                             const std::optional<AddressWindow>&) {
      // The check passes but with a size of 0, so the load goes on to the programming stage with
      // nothing to count. That stage is made to fail so the load ends at a known text with the bar
      // still showing.
      return test::PassedCheck(path, row.romPath, 0);
    };
    stages.programRomFile = [](LoadPass&, const RomImage&) {
      return ProgramResult(Fail(LoadError::kBlockFailed));
    };
    LoaderWindows w(std::move(stages));
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    LoaderWindow& f5 = *w.loaderWindow;
    QTest::mouseClick(f5.startButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(f5.statusText->toPlainText(), QString(status::kRomError), 10000);
    QVERIFY(f5.progressBar->isVisible());
    // Not the busy indicator a 0..0 bar would be.
    QVERIFY(f5.progressBar->maximum() > f5.progressBar->minimum());
    QCOMPARE(f5.progressBar->value(), 0);
  }

  void fatalErrorAfterRepeatedFailures() {
    LoadStages stages = test::QuickStages();
    stages.programRomFile = [](LoadPass&, const RomImage&) {
      return ProgramResult(Fail(LoadError::kBlockFailed));
    };
    LoaderWindows w(std::move(stages));
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    LoaderWindow& f5 = *w.loaderWindow;
    QStringList statuses;
    connect(f5.statusText, &QTextEdit::textChanged, this,
            [&] { statuses << f5.statusText->toPlainText(); });
    // The fatal window must stay away through all the earlier failures and appear only after the
    // last one allowed, so its absence is checked before each press.
    for (int attempt = 1; attempt <= kFailedLoadsAllowed; ++attempt) {
      QTRY_VERIFY(f5.startButton->isEnabled());
      QVERIFY(!w.fatalWindow->isVisible());
      QTest::mouseClick(f5.startButton, Qt::LeftButton);
      // Counts how often the error text has come up instead of reading the status line, which
      // still shows the same text from the attempt before and would satisfy the check too early.
      QTRY_COMPARE_WITH_TIMEOUT(statuses.count(QString(status::kRomError)), attempt, 10000);
    }
    QTRY_VERIFY(w.fatalWindow->isVisible());
    // The spy is attached once the fatal window is up, so the single signal it counts can only
    // come from Continue.
    QSignalSpy ended(w.portWindow.get(), &PortWindow::closed);
    QTest::mouseClick(w.fatalWindow->continueButton, Qt::LeftButton);
    QCOMPARE(ended.count(), 1);
  }
};

QTEST_MAIN(WindowsTest)
#include "windows_test.moc"
