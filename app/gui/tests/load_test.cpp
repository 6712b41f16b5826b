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
#include "vadra/gui/torvi_unit5.h"
#include "vadra/gui/torvi_win.h"
#include "vadra/link/port.h"
#include "vadra/link/stop.h"
#include "vadra/sim/simulated_target.h"

using namespace vadra;

namespace {

constexpr int kLoadTimeoutMs = 120000;

bool AllLamps(TForm5& f, const QColor& c) {
  for (int n = 1; n <= 6; ++n) {
    if (f.Shape(n)->brushColor() != c) return false;
  }
  return true;
}

// Every text the status line showed, in order.
QStringList* RecordStatuses(TForm5& f5, QObject* owner) {
  auto* seen = new QStringList;
  QObject::connect(f5.Memo1, &QTextEdit::textChanged, owner,
                   [seen, &f5] { *seen << f5.Memo1->toPlainText(); });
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
    r->statuses.reset(RecordStatuses(*r->windows->form5, owner));
    // OK with the defaults: COM1, kind 9.
    QTest::mouseClick(r->windows->form1->Button1, Qt::LeftButton);
    return r;
  }

 private Q_SLOTS:
  void fullLoadFromStartToCompleted() {
    constexpr int kRecords = 64;
    auto r = MakeRig({}, kRecords, this);
    QVERIFY(r);
    TForm5& f5 = *r->windows->form5;
    QTest::mouseClick(f5.Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(r->statuses->contains(QString(status::kCompleted)), kLoadTimeoutMs);
    QTRY_VERIFY(f5.Button1->isEnabled());
    QVERIFY(AllLamps(f5, clGreen));
    QVERIFY(f5.Button6->isVisible());
    QVERIFY(f5.Button6->isEnabled());
    QCOMPARE(r->statuses->first(), QString(status::kInitializing));
    QVERIFY(r->statuses->contains("Loading vadra.rom"));
    QCOMPARE(f5.ProgressBar1->value(), f5.ProgressBar1->maximum());

    // The board's flash holds the file.
    std::vector<uint8_t> flash;
    const uint32_t base = sim::Board::FlashOf(9).first;
    QVERIFY(r->target->board().Peek(base, kRecords * 32, flash));
    for (uint32_t i = 0; i < flash.size(); ++i) QCOMPARE(flash[i], rig::FixtureByte(i));

    // Restart Receiver reaches the board.
    QTest::mouseClick(f5.Button6, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(r->target->State().restarts, 1u, 10000);
  }

  void firstPressWithNoBoard() {
    sim::SimulatedTargetOptions options;
    options.board.neverWakes = true;
    auto r = MakeRig(options, 4, this);
    QVERIFY(r);
    TForm5& f5 = *r->windows->form5;
    QTest::mouseClick(f5.Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(r->statuses->contains(QString(status::kTimeOut)), kLoadTimeoutMs);
    QCOMPARE(*r->statuses, (QStringList{status::kInitializing, status::kConnecting, status::kTimeOut}));
    QVERIFY(AllLamps(f5, clWhite));
    QVERIFY(!f5.Button1->isEnabled());
    QVERIFY(f5.Button6->isHidden());
  }

  void refusedRomFileShowsCauseAndFlash() {
    // Kind 9 knows no flash window of its own: the operator's, read at OK.
    qputenv(kFlashRangeEnvVar, "0xC00000:0xC7FFFF");
    const auto unset = qScopeGuard([] { qunsetenv(kFlashRangeEnvVar); });
    auto r = MakeRig({}, 4, this);
    QVERIFY(r);
    // Data at address 0: outside that window.
    QVERIFY(rig::WriteRomFile("vadra.rom", 0, 4));
    TForm5& f5 = *r->windows->form5;
    QTest::mouseClick(f5.Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!f5.Label8->text().isEmpty(), kLoadTimeoutMs);
    QCOMPARE(f5.Memo1->toPlainText(), QString(status::kRomError));
    QVERIFY2(f5.Label9->text().startsWith("line 2: ") &&
                 f5.Label9->text().contains("outside the flash range 0xC00000..0xC7FFFF given with --flash-range"),
             qPrintable(f5.Label9->text()));
    QCOMPARE(f5.Label8->text(), QStringLiteral("flash untouched"));
    QCOMPARE(r->target->State().framesHandled, 0u);  // refused before the port opened
    QTRY_VERIFY(f5.Button1->isEnabled());
  }

  void exitDuringProgrammingEndsPromptly() {
    sim::SimulatedTargetOptions options;
    options.pacing = true;  // programming takes its line time, so Exit lands inside it
    auto r = MakeRig(options, 2048, this);
    QVERIFY(r);
    TForm5& f5 = *r->windows->form5;
    QSignalSpy ended(r->windows->form1.get(), &TForm1::closed);
    QTest::mouseClick(f5.Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(r->statuses->contains("Loading vadra.rom"), kLoadTimeoutMs);
    // A few blocks written, then Exit.
    QTRY_VERIFY_WITH_TIMEOUT(f5.ProgressBar1->value() > 3, kLoadTimeoutMs);
    QTest::mouseClick(f5.Button4, Qt::LeftButton);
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
