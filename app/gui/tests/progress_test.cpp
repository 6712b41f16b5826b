// The numbers under the bar: their texts, and what a real load against the
// simulated board shows while it programs, when it has verified and when the
// board fell silent.
#include <QRegularExpression>
#include <QTest>
#include <memory>
#include <string>

#include "rom_fixture.h"
#include "vadra/app/status_texts.h"
#include "vadra/gui/load_texts.h"
#include "vadra/gui/program.h"
#include "vadra/gui/loader_window.h"
#include "vadra/gui/port_window.h"
#include "vadra/sim/simulated_target.h"

using namespace vadra;

namespace {

constexpr int kLoadTimeoutMs = 120000;

// Spaces where the window keeps groups together, so the table reads plainly.
QString Plain(QString text) { return text.replace(QChar(0x00A0), QLatin1Char(' ')); }

}  // namespace

class ProgressTest : public QObject {
  Q_OBJECT

  // A paced simulated kind 9 board with a ROM file of `records` 32-byte
  // records in the current directory, and the windows over it with OK pressed.
  struct Board {
    std::unique_ptr<sim::SimulatedTarget> target;
    std::unique_ptr<LoaderWindows> windows;
    explicit Board(int records) {
      if (!rig::WriteRomFile("vadra.rom", sim::Board::FlashOf(9).first, records)) return;
      sim::SimulatedTargetOptions options;
      options.pacing = true;  // the line's own time, so that a rate shows
      target = std::make_unique<sim::SimulatedTarget>(options);
      windows = std::make_unique<LoaderWindows>(DefaultLoadStages(), std::string(), target->DriverFactory(), true);
      QTest::mouseClick(windows->portWindow->okButton, Qt::LeftButton);
    }
    ~Board() {
      windows.reset();  // its workers end while the board lives
      target.reset();
    }
    // Start, and wait for the load's end.
    bool Load() {
      LoaderWindow& f5 = *windows->loaderWindow;
      QTest::mouseClick(f5.startButton, Qt::LeftButton);
      return QTest::qWaitFor([&] { return !f5.Controller().Busy() && !f5.flashStateLabel->text().isEmpty(); },
                             kLoadTimeoutMs);
    }
  };

 private Q_SLOTS:
  void transferTexts_data() {
    QTest::addColumn<qulonglong>("done");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing confirmed yet") << 0ull << 65536ull << 3.0 << "0 of 65 536 bytes";
    QTest::newRow("too early for a rate") << 4096ull << 65536ull << 0.2 << "4 096 of 65 536 bytes";
    QTest::newRow("rate and time left") << 12288ull << 65536ull << 3.9 << "12 288 of 65 536 bytes · 3.1 KB/s · 17 s left";
    QTest::newRow("minutes left") << 1000ull << 1000000ull << 2.0 << "1 000 of 1 000 000 bytes · 500 B/s · 33 min 18 s left";
    QTest::newRow("all written: no time left") << 524288ull << 524288ull << 0.5 << "524 288 of 524 288 bytes · 1.0 MB/s";
    QTest::newRow("a single byte") << 1ull << 1ull << 1.0 << "1 of 1 bytes · 1 B/s";
  }
  void transferTexts() {
    QFETCH(qulonglong, done);
    QFETCH(qulonglong, total);
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(Plain(TransferText({done, total, seconds})), text);
  }

  void completedTexts_data() {
    QTest::addColumn<int>("verify");
    QTest::addColumn<QString>("text");
    const QString head = "65 536 of 65 536 bytes · 4.3 KB/s · 14.8 s · ";
    QTest::newRow("verified") << int(VerifyShown::kVerified) << head + "verified";
    QTest::newRow("no read") << int(VerifyShown::kNotVerifiable)
                             << head + "not verified (the monitor offers no read)";
    QTest::newRow("reads unanswered") << int(VerifyShown::kUnanswered)
                                      << head + "not verified (the reads went unanswered)";
    QTest::newRow("verify left out") << int(VerifyShown::kNotRun) << head + "not verified";
  }
  void completedTexts() {
    QFETCH(int, verify);
    QFETCH(QString, text);
    QCOMPARE(Plain(CompletedText({65536, 65536, 14.8}, VerifyShown(verify))), text);
  }

  // A paced load of 16 KB: the counts grow to the file's size under the bar,
  // a rate and the time left appear, and the end says what was proven: kind
  // 9's monitor is not known to read, so nothing is read back.
  void programmingShowsItsNumbers() {
    rig::ScratchDir dir;
    QVERIFY(dir.ok());
    Board board(512);  // 16 384 bytes
    QVERIFY(board.windows);
    LoaderWindow& f5 = *board.windows->loaderWindow;
    QStringList seen;
    connect(f5.progressBar, &QProgressBar::valueChanged, this, [&] {
      if (seen.isEmpty() || seen.back() != Plain(f5.summaryLabel->text())) seen << Plain(f5.summaryLabel->text());
    });
    QVERIFY(board.Load());
    QCOMPARE(f5.statusText->toPlainText(), QString(status::kCompleted));

    const QRegularExpression counts("^(\\d[\\d ]*) of 16 384 bytes");
    qulonglong last = 0;
    bool rated = false;
    for (const QString& text : seen) {
      const auto m = counts.match(text);
      if (!m.hasMatch()) continue;  // the download's positions come before the counts
      const qulonglong done = m.captured(1).remove(' ').toULongLong();
      QVERIFY2(done >= last, qPrintable(seen.join('\n')));
      last = done;
      rated = rated || (text.contains("/s · ") && text.endsWith(" left"));
    }
    QVERIFY2(rated, qPrintable(seen.join('\n')));
    const QString end = Plain(f5.summaryLabel->text());
    QVERIFY2(end.startsWith("16 384 of 16 384 bytes · ") &&
                 end.endsWith(" · not verified (this monitor's read command is not known)"),
             qPrintable(end));
    QCOMPARE(f5.flashStateLabel->text(),
             QStringLiteral("flash written, not verified (this monitor's read command is not known)"));
  }

  // The board switched off a quarter of the way into programming: the bytes
  // written stay under the bar, beside the cause and the flash state.
  void silentBoardLeavesBytesCauseAndFlash() {
    rig::ScratchDir dir;
    QVERIFY(dir.ok());
    Board board(512);
    QVERIFY(board.windows);
    LoaderWindow& f5 = *board.windows->loaderWindow;
    bool cut = false;
    connect(f5.progressBar, &QProgressBar::valueChanged, this, [&](int value) {
      if (!cut && f5.statusText->toPlainText() == "Loading vadra.rom" && value * 4 >= f5.progressBar->maximum()) {
        cut = true;
        board.target->Stop();
      }
    });
    QVERIFY(board.Load());
    QVERIFY(cut);
    QCOMPARE(f5.statusText->toPlainText(), QString(status::kRomError));
    const QString stopped = Plain(f5.summaryLabel->text());
    QVERIFY2(QRegularExpression("^\\d[\\d ]* of 16 384 bytes written$").match(stopped).hasMatch(), qPrintable(stopped));
    QVERIFY2(f5.flashStateLabel->text().startsWith("flash partly written: "), qPrintable(f5.flashStateLabel->text()));
    QVERIFY2(f5.failureCauseLabel->text().contains("no answer"), qPrintable(f5.failureCauseLabel->text()));

    // The next press takes the numbers away with the last report.
    QTest::mouseClick(f5.startButton, Qt::LeftButton);
    QCOMPARE(f5.summaryLabel->text(), QString());
    QCOMPARE(f5.flashStateLabel->text(), QString());
  }
};

QTEST_MAIN(ProgressTest)
#include "progress_test.moc"
