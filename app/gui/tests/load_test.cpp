// The real windows over the loader's own stages, against the simulated board.
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>

#include "rom_fixture.h"
#include "vadra/app/flash_range.h"
#include "vadra/app/load_controller.h"
#include "vadra/app/status_texts.h"
#include "vadra/gui/program.h"
#include "vadra/gui/loader_window.h"
#include "vadra/gui/port_window.h"
#include "vadra/link/port.h"
#include "vadra/link/stop.h"
#include "vadra/sim/simulated_target.h"

using namespace vadra;

namespace {

constexpr int kLoadTimeoutMs = 120000;

bool AllLamps(LoaderWindow& f, const QColor& c) {
  for (int n = 1; n <= kLampCount; ++n) {
    if (f.LampFor(static_cast<Lamp>(n))->brushColor() != c) return false;
  }
  return true;
}

// Every text the status line showed, in order.
QStringList* RecordStatuses(LoaderWindow& f5, QObject* owner) {
  auto* seen = new QStringList;
  QObject::connect(f5.statusText, &QTextEdit::textChanged, owner,
                   [seen, &f5] { *seen << f5.statusText->toPlainText(); });
  return seen;
}

}  // namespace

class LoadTest : public QObject {
  Q_OBJECT

  // One simulated target, one scratch directory with its ROM file, and the
  // windows (destroyed first, so their workers end while the board lives).
  struct Rig {
    rig::ScratchDir dir;
    std::unique_ptr<sim::SimulatedTarget> target;
    std::unique_ptr<LoaderWindows> windows;
    std::unique_ptr<QStringList> statuses;
    ~Rig() {
      windows.reset();
      target.reset();
    }
  };

  static std::unique_ptr<Rig> MakeRig(sim::SimulatedTargetOptions options, int records,
                                      QObject* owner) {
    auto r = std::make_unique<Rig>();
    if (!r->dir.ok()) return nullptr;
    const uint32_t base = sim::Board::FlashOf(options.board.kind).first;
    if (!rig::WriteRomFile("vadra.rom", base, records)) return nullptr;
    r->target = std::make_unique<sim::SimulatedTarget>(std::move(options));
    r->windows = std::make_unique<LoaderWindows>(DefaultLoadStages(), std::string(),
                                                 r->target->DriverFactory(), true);
    r->statuses.reset(RecordStatuses(*r->windows->loaderWindow, owner));
    // OK with the defaults: COM1, kind 9.
    QTest::mouseClick(r->windows->portWindow->okButton, Qt::LeftButton);
    return r;
  }

 private Q_SLOTS:
  void fullLoadFromStartToCompleted() {
    constexpr int kRecords = 64;
    auto r = MakeRig({}, kRecords, this);
    QVERIFY(r);
    LoaderWindow& f5 = *r->windows->loaderWindow;
    QTest::mouseClick(f5.startButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(r->statuses->contains(QString(status::kCompleted)), kLoadTimeoutMs);
    QTRY_VERIFY(f5.startButton->isEnabled());
    QVERIFY(AllLamps(f5, kLampOnColour));
    QVERIFY(f5.restartButton->isVisible());
    QVERIFY(f5.restartButton->isEnabled());
    QCOMPARE(r->statuses->first(), QString(status::kInitializing));
    QVERIFY(r->statuses->contains("Loading vadra.rom"));
    QCOMPARE(f5.progressBar->value(), f5.progressBar->maximum());

    // The board's flash holds the file.
    std::vector<uint8_t> flash;
    const uint32_t base = sim::Board::FlashOf(9).first;
    QVERIFY(r->target->board().Peek(base, kRecords * 32, flash));
    for (uint32_t i = 0; i < flash.size(); ++i) QCOMPARE(flash[i], rig::FixtureByte(i));

    // Restart Receiver reaches the board.
    QTest::mouseClick(f5.restartButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(r->target->State().restarts, 1u, 10000);
  }

  void firstPressWithNoBoard() {
    sim::SimulatedTargetOptions options;
    options.board.neverWakes = true;
    auto r = MakeRig(options, 4, this);
    QVERIFY(r);
    LoaderWindow& f5 = *r->windows->loaderWindow;
    QTest::mouseClick(f5.startButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(r->statuses->contains(QString(status::kTimeOut)), kLoadTimeoutMs);
    QCOMPARE(*r->statuses, (QStringList{status::kInitializing, status::kConnecting, status::kTimeOut}));
    // The connection failed: its lamp is red, the others white.
    QTRY_COMPARE(f5.connectedLamp->brushColor(), kLampFailedColour);
    for (int n = 2; n <= kLampCount; ++n) QCOMPARE(f5.LampFor(static_cast<Lamp>(n))->brushColor(), kLampOffColour);
    QVERIFY(!f5.startButton->isEnabled());
    QVERIFY(f5.restartButton->isHidden());
  }

  void refusedRomFileShowsCauseAndFlash() {
    // Kind 9 knows no flash window of its own: the operator's, read at OK.
    qputenv(kFlashRangeEnvVar, "0xC00000:0xC7FFFF");
    const auto unset = qScopeGuard([] { qunsetenv(kFlashRangeEnvVar); });
    auto r = MakeRig({}, 4, this);
    QVERIFY(r);
    // Data at address 0: outside that window.
    QVERIFY(rig::WriteRomFile("vadra.rom", 0, 4));
    LoaderWindow& f5 = *r->windows->loaderWindow;
    QTest::mouseClick(f5.startButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!f5.flashStateLabel->text().isEmpty(), kLoadTimeoutMs);
    QCOMPARE(f5.statusText->toPlainText(), QString(status::kRomError));
    QVERIFY2(f5.failureCauseLabel->text().startsWith("line 2: ") &&
                 f5.failureCauseLabel->text().contains("outside the flash range 0xC00000..0xC7FFFF given with --flash-range"),
             qPrintable(f5.failureCauseLabel->text()));
    QCOMPARE(f5.flashStateLabel->text(), QStringLiteral("flash untouched"));
    QCOMPARE(r->target->State().framesHandled, 0u);  // refused before the port opened
    QTRY_VERIFY(f5.startButton->isEnabled());
  }

  void exitDuringProgrammingEndsPromptly() {
    sim::SimulatedTargetOptions options;
    options.pacing = true;  // programming takes its line time, so Exit lands inside it
    auto r = MakeRig(options, 2048, this);
    QVERIFY(r);
    LoaderWindow& f5 = *r->windows->loaderWindow;
    QSignalSpy ended(r->windows->portWindow.get(), &PortWindow::closed);
    QTest::mouseClick(f5.startButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(r->statuses->contains("Loading vadra.rom"), kLoadTimeoutMs);
    // A few blocks written, then Exit.
    QTRY_VERIFY_WITH_TIMEOUT(f5.progressBar->value() > 3, kLoadTimeoutMs);
    QTest::mouseClick(f5.exitButton, Qt::LeftButton);
    QCOMPARE(ended.count(), 1);
    QVERIFY(!r->statuses->contains(QString(status::kCompleted)));

    // The program's end: the windows go, the worker ends, the port is freed.
    QElapsedTimer clock;
    clock.start();
    r->windows.reset();
    const qint64 ms = clock.elapsed();
    QVERIFY2(ms < 2000, qPrintable(QString("the worker took %1 ms to end").arg(ms)));
    QVERIFY(!r->target->PortOpen());
    // Nothing of the loader holds the port: a new one opens it.
    StopRequest stop;
    SerialPort again(r->target->DriverFactory(), stop);
    QVERIFY(again.OpenPort("COM1", 9600, 0, 8, 0).ok());
    QVERIFY(again.ClosePort().ok());
  }
};

QTEST_MAIN(LoadTest)
#include "load_test.moc"
