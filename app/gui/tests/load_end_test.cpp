// What a load's end leaves in the loader window and what takes it away: the
// red lamp of the stage that failed, Restart Receiver only after a completed
// load, a new ROM file or port emptying the last result, and Change port...
// back to the port window. Driven as the operator would over a stage table
// that needs no board.
#include <QTest>
#include <atomic>
#include <memory>
#include <string>

#include "fake_stages.h"
#include "vadra/app/load_controller.h"
#include "vadra/app/status_texts.h"
#include "vadra/gui/loader_window.h"
#include "vadra/gui/port_window.h"
#include "vadra/gui/program.h"
#include "vadra/link/port_names.h"

using namespace vadra;

namespace {

constexpr int kLoadTimeoutMs = 10000;
std::atomic<int> restarts{0};

// Where the quick stages fail.
using test::Failing;

bool Ended(LoaderWindow& f5) { return !f5.Controller().Busy() && !f5.flashStateLabel->text().isEmpty(); }

// OK with the defaults, then Start, until the load has ended.
bool LoadOnce(LoaderWindows& w) {
  LoaderWindow& f5 = *w.loaderWindow;
  if (!f5.isVisible()) QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
  // The window's own check of the file lights ROM File Selected first.
  if (!QTest::qWaitFor([&] { return f5.startButton->isEnabled() && !f5.RomFileCheckPending(); }, kLoadTimeoutMs)) {
    return false;
  }
  QTest::mouseClick(f5.startButton, Qt::LeftButton);
  return QTest::qWaitFor([&] { return Ended(f5); }, kLoadTimeoutMs);
}

// The lamps as "WGRWWW": white, green, red.
QString Lamps(LoaderWindow& f5) {
  QString s;
  for (int n = 1; n <= kLampCount; ++n) {
    const QColor c = f5.LampFor(static_cast<Lamp>(n))->brushColor();
    s += c == kLampOnColour ? 'G' : c == kLampFailedColour ? 'R' : c == kLampOffColour ? 'W' : '?';
  }
  return s;
}

// A load whose programming stopped part-way, ended and shown.
std::unique_ptr<LoaderWindows> AfterAPartialLoad() {
  auto w = std::make_unique<LoaderWindows>(test::StagesFailingIn(Failing::Program, restarts));
  if (!LoadOnce(*w)) return nullptr;
  return w;
}

}  // namespace

class LoadEndTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void failedStageShowsRedAndRestartOnlyAfterCompleted_data() {
    QTest::addColumn<int>("failing");
    QTest::addColumn<QString>("lamps");
    QTest::addColumn<bool>("restart");
    QTest::newRow("completed") << int(Failing::None) << "GGGGGG" << true;
    QTest::newRow("no connection") << int(Failing::Connect) << "RWGWWW" << false;
    QTest::newRow("monitor download") << int(Failing::Download) << "GRGWWW" << false;
    QTest::newRow("erase") << int(Failing::Erase) << "GGGRWW" << false;
    QTest::newRow("programming cut short") << int(Failing::Program) << "GGGGRW" << false;
    QTest::newRow("flash differs after programming ended") << int(Failing::Verify) << "GGGGWR" << false;
    QTest::newRow("a failed load after a completed one") << int(Failing::CompletedThenProgram) << "GGGGRW" << false;
  }
  void failedStageShowsRedAndRestartOnlyAfterCompleted() {
    QFETCH(int, failing);
    QFETCH(QString, lamps);
    QFETCH(bool, restart);
    auto stages = std::make_shared<LoadStages>(test::StagesFailingIn(Failing(failing), restarts));
    LoadStages forwarding = *stages;
    if (Failing(failing) == Failing::CompletedThenProgram) {
      // The second load's programming stops part-way.
      auto loads = std::make_shared<int>(0);
      forwarding.programRomFile = [stages, loads](LoadPass& session, const RomImage& rom) {
        if (++*loads == 1) return stages->programRomFile(session, rom);
        session.flash = {FlashState::Kind::kPartlyWritten, 512, 1024, 0xC00200};
        return ProgramResult(Fail(LoadError::kBlockFailed, "no answer"));
      };
    }
    LoaderWindows w(std::move(forwarding));
    LoaderWindow& f5 = *w.loaderWindow;
    QVERIFY(LoadOnce(w));
    if (Failing(failing) == Failing::CompletedThenProgram) {
      QVERIFY(f5.restartButton->isEnabled());
      QVERIFY(LoadOnce(w));
    }
    QTRY_COMPARE(Lamps(f5), lamps);
    QCOMPARE(f5.restartButton->isEnabled(), restart);
    restarts = 0;
    f5.OnRestartClicked();  // a press the button would not give is ignored too
    QTRY_VERIFY(!f5.Controller().Busy());
    QCOMPARE(restarts.load(), restart ? 1 : 0);

    // The next Start takes the red away at the press.
    if (!f5.startButton->isEnabled()) return;  // only Exit is left
    QTest::mouseClick(f5.startButton, Qt::LeftButton);
    QVERIFY(!Lamps(f5).contains('R'));
    QTRY_VERIFY_WITH_TIMEOUT(Ended(f5), kLoadTimeoutMs);
  }

  void newFileOrPortEmptiesTheLastResult_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("another ROM file") << "file" << true;
    QTest::newRow("another port, through Change port...") << "port" << true;
    QTest::newRow("OK again with the same choice") << "same" << false;
  }
  void newFileOrPortEmptiesTheLastResult() {
    QFETCH(QString, change);
    QFETCH(bool, cleared);
    auto w = AfterAPartialLoad();
    QVERIFY(w);
    LoaderWindow& f5 = *w->loaderWindow;
    QCOMPARE(f5.statusText->toPlainText(), QString(status::kRomError));
    QVERIFY(!f5.failureCauseLabel->text().isEmpty());
    QCOMPARE(Lamps(f5), QStringLiteral("GGGGRW"));

    if (change == "file") {
      QVERIFY(f5.ChooseRomFile(QStringLiteral("other.rom")));
    } else if (change == "port") {
      QTest::mouseClick(f5.changePortButton, Qt::LeftButton);
      QVERIFY(w->portWindow->isVisible());
      QVERIFY(!f5.isVisible());
      QTest::mouseClick(w->portWindow->PortButton(3), Qt::LeftButton);
      QTest::mouseClick(w->portWindow->okButton, Qt::LeftButton);
      QCOMPARE(f5.Controller().Choice().port, std::string(portNames[2]));
    } else {
      w->portWindow->okButton->click();
    }
    QVERIFY(f5.isVisible());
    QTRY_VERIFY(!f5.RomFileCheckPending());
    QCOMPARE(f5.statusText->toPlainText().isEmpty(), cleared);
    QCOMPARE(f5.failureCauseLabel->text().isEmpty(), cleared);
    QCOMPARE(f5.flashStateLabel->text().isEmpty(), cleared);
    QCOMPARE(Lamps(f5).contains('R'), !cleared);
    QCOMPARE(f5.progressBar->isVisible(), !cleared);
    if (cleared) QVERIFY(f5.summaryLabel->text().startsWith("Start loads "));
  }

  void changePortOnlyWhileNoStageRuns() {
    test::Gate gate;
    LoadStages stages = test::QuickStages();
    stages.connectTarget = [&gate](LoadPass&) {
      gate.Pass();
      return ConnectResult(Found::kBootFirmware);
    };
    // An argument shrinks the port window at OK (and presses Start).
    gate.Close();
    LoaderWindows w(std::move(stages), "x");
    LoaderWindow& f5 = *w.loaderWindow;
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    QCOMPARE(w.portWindow->size(), QSize(0, 0));
    QVERIFY(f5.Controller().Busy());
    QVERIFY(!f5.changePortButton->isEnabled());
    f5.OnChangePortClicked();  // ignored while the connect holds the line
    QVERIFY(f5.isVisible());
    gate.Open();
    QTRY_VERIFY_WITH_TIMEOUT(Ended(f5) && f5.changePortButton->isEnabled(), kLoadTimeoutMs);

    QTest::mouseClick(f5.changePortButton, Qt::LeftButton);
    QVERIFY(!f5.isVisible());
    QVERIFY(w.portWindow->isVisible());
    QVERIFY(w.portWindow->width() > 0 && w.portWindow->height() > 0);
    QTest::mouseClick(w.portWindow->okButton, Qt::LeftButton);
    QVERIFY(f5.isVisible());
    QVERIFY(!f5.Controller().Busy());  // the automatic Start was the first OK's only
  }
};

QTEST_MAIN(LoadEndTest)
#include "load_end_test.moc"
