// Drives the real windows through loads against the in-process simulated
// board, for the screenshots and for the event-loop stall figures.
//
//   vadra_gui_rig --shots DIR    port window, the loader window's first view,
//                                programming, completed, a load whose board
//                                falls silent part-way, and a new ROM file
//                                chosen after it: DIR/*.png
//   vadra_gui_rig --stall        longest gap of a 10 ms timer during a paced load
//   options: --kind K (default 9), --records N (32-byte S3 records, default 2048)
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "rom_fixture.h"
#include "vadra/app/load_controller.h"
#include "vadra/app/status_texts.h"
#include "vadra/gui/program.h"
#include "vadra/gui/loader_window.h"
#include "vadra/gui/port_window.h"
#include "vadra/sim/simulated_target.h"

using namespace vadra;

namespace {

bool Save(QWidget* w, const QString& dir, const char* name) {
  const QString path = dir + QLatin1Char('/') + QLatin1String(name);
  // Painted now, so the screen holds what the widgets hold. Taken from the
  // screen, the picture has the window manager's frame and title bar; a
  // platform without a screen to read gives the window's own rendering.
  w->repaint();
  const QRect frame = w->frameGeometry();
  QPixmap shot;
  if (QScreen* screen = w->screen()) {
    shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  }
  if (shot.isNull()) shot = w->grab();
  const bool ok = shot.save(path, "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

struct Run {
  int kind = 9;
  int records = 2048;
  bool stall = false;  // paced line, gap figures printed
  QString shotDir;     // empty: no pictures
  // The board is switched off half-way through programming, and the
  // picture is of the failure it leaves.
  bool silentMidway = false;
};

// One load from the port window's OK to its end, through a fresh set of
// windows and a fresh board. 0 when it went as the run asked.
int DriveLoad(QApplication& app, const Run& run) {
  sim::SimulatedTargetOptions options;
  options.board.kind = run.kind;
  // Line time where the figures need it, and for the pictures, whose numbers
  // under the bar then show the line's real rate.
  options.pacing = run.stall || !run.shotDir.isEmpty();
  sim::SimulatedTarget target(options);

  int status = 0;
  bool ended = false;  // completed, or failed after the board fell silent
  LoaderWindows w(DefaultLoadStages(), std::string(), target.DriverFactory(), true);
  LoaderWindow& f5 = *w.loaderWindow;
  QObject::connect(w.portWindow.get(), &PortWindow::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  w.portWindow->ShowKind(run.kind);
  const bool shots = !run.shotDir.isEmpty();

  bool halfWay = false;
  QElapsedTimer clock;
  QElapsedTimer sinceTick;
  std::vector<qint64> gaps;  // microseconds between ticks while loading
  QTimer probe;
  probe.setInterval(10);
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    gaps.push_back(sinceTick.nsecsElapsed() / 1000);
    sinceTick.restart();
  });

  // The worker waits while the bar is painted, so whatever happens here
  // happens between two blocks.
  QObject::connect(f5.progressBar, &QProgressBar::valueChanged, [&](int value) {
    const bool loading = f5.statusText->toPlainText().startsWith(QLatin1String("Loading vadra"));
    if (halfWay || !loading || value * 2 < f5.progressBar->maximum() || f5.uploadingLamp->brushColor() != kLampOnColour) {
      return;
    }
    halfWay = true;
    if (run.silentMidway) {
      target.Stop();
    } else if (shots && !Save(&f5, run.shotDir, "loader-programming.png")) {
      status = 1;
    }
  });
  QObject::connect(f5.statusText, &QTextEdit::textChanged, [&] {
    const QString text = f5.statusText->toPlainText();
    if (text == QLatin1String(run.silentMidway ? status::kRomError : status::kCompleted)) ended = true;
  });
  // The worker's last calls report the end and enable Start: the load is over.
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!ended || !f5.startButton->isEnabled() || f5.flashStateLabel->text().isEmpty()) return;
    watch.stop();
    probe.stop();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const char* picture = run.silentMidway ? "loader-failure.png" : "loader-completed.png";
    if (shots && !Save(&f5, run.shotDir, picture)) status = 1;
    if (shots && run.silentMidway) {
      // Another file chosen after the failure: the last result gives way to
      // the new file's check and hint.
      if (!rig::WriteRomFile("other.rom", sim::Board::FlashOf(run.kind).first, run.records) ||
          !f5.ChooseRomFile(QStringLiteral("other.rom"))) {
        status = 1;
      }
      while (f5.RomFileCheckPending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
      if (!Save(&f5, run.shotDir, "loader-new-file.png")) status = 1;
    }
    if (run.stall) {
      std::vector<qint64> sorted = gaps;
      std::sort(sorted.begin(), sorted.end());
      const qint64 worst = sorted.empty() ? 0 : sorted.back();
      const qint64 p99 = sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100];
      const auto over = std::count_if(sorted.begin(), sorted.end(), [](qint64 g) { return g > 50000; });
      std::printf("kind %d, %d records (%d bytes), paced line\n", run.kind, run.records, run.records * 32);
      std::printf("load time            %.2f s\n", seconds);
      std::printf("timer ticks          %zu (every 10 ms)\n", gaps.size());
      std::printf("longest gap          %.1f ms\n", worst / 1000.0);
      std::printf("99th percentile gap  %.1f ms\n", p99 / 1000.0);
      std::printf("gaps over 50 ms      %td\n", over);
    }
    w.loaderWindow->OnExitClicked();
  });

  QTimer::singleShot(300, [&] {
    if (shots && !run.silentMidway && !Save(w.portWindow.get(), run.shotDir, "port-window.png")) status = 1;
    w.portWindow->okButton->click();
    QTimer::singleShot(300, [&] {
      // The first view, once the ROM file's check has answered.
      if (shots && !run.silentMidway) {
        while (f5.RomFileCheckPending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!Save(&f5, run.shotDir, "loader-first-view.png")) status = 1;
      }
      clock.start();
      sinceTick.start();
      probe.start();
      watch.start();
      f5.startButton->click();
    });
  });
  // A load that does not end is a failure of the run, not a hang.
  QTimer::singleShot(600000, [&] {
    std::fprintf(stderr, "the load did not end: \"%s\"\n", qPrintable(f5.statusText->toPlainText()));
    status = 1;
    w.loaderWindow->OnExitClicked();
  });
  app.exec();
  if (!ended || !halfWay) status = 1;
  if (status != 0) {
    std::fprintf(stderr, "the load ended as \"%s\" (%s)\n", qPrintable(f5.statusText->toPlainText()),
                 qPrintable(f5.failureCauseLabel->text()));
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  LoaderApplication app(argc, argv);
  NameApplication();  // as the program: the captions alone in the title bars
  QCommandLineParser cli;
  cli.addHelpOption();
  cli.addOption({"shots", "Write the screenshots into <dir>.", "dir"});
  cli.addOption({"stall", "Measure the event loop's longest stall during a paced load."});
  cli.addOption({"kind", "Target kind 1..10.", "kind", "9"});
  cli.addOption({"records", "ROM file size in 32-byte records.", "n", "2048"});
  cli.process(app);
  Run run;
  run.stall = cli.isSet("stall");
  run.shotDir = cli.value("shots");
  if (!run.stall && run.shotDir.isEmpty()) cli.showHelp(2);
  run.kind = std::clamp(cli.value("kind").toInt(), 1, 10);
  run.records = std::max(1, cli.value("records").toInt());

  rig::ScratchDir scratch;
  const uint32_t base = sim::Board::FlashOf(run.kind).first;
  if (!scratch.ok() || !rig::WriteRomFile("vadra.rom", base, run.records)) {
    std::fprintf(stderr, "cannot write the ROM file in a scratch directory\n");
    return 1;
  }

  int status = DriveLoad(app, run);
  if (status == 0 && !run.shotDir.isEmpty()) {
    Run failure = run;
    failure.stall = false;
    failure.silentMidway = true;
    status = DriveLoad(app, failure);
  }
  return status;
}
