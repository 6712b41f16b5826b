// Drives the real windows through a full load against the in-process
// simulated board, for the screenshots and for the event-loop stall figures.
//
//   vadra_gui_rig --shots DIR    port window, programming, completed: DIR/*.png
//   vadra_gui_rig --stall        longest gap of a 10 ms timer during a paced load
//   options: --kind K (default 9), --records N (32-byte S3 records, default 2048)
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "rom_fixture.h"
#include "vadra/app/load_controller.h"
#include "vadra/app/status_texts.h"
#include "vadra/gui/icons.h"
#include "vadra/gui/program.h"
#include "vadra/gui/torvi_unit5.h"
#include "vadra/gui/torvi_win.h"
#include "vadra/sim/simulated_target.h"

using namespace vadra;

namespace {

bool Save(QWidget* w, const QString& dir, const char* name) {
  const QString path = dir + QLatin1Char('/') + QLatin1String(name);
  const bool ok = w->grab().save(path, "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  LoaderApplication app(argc, argv);
  QApplication::setWindowIcon(LoaderWindowIcon());
  QCommandLineParser cli;
  cli.addHelpOption();
  cli.addOption({"shots", "Write the screenshots into <dir>.", "dir"});
  cli.addOption({"stall", "Measure the event loop's longest stall during a paced load."});
  cli.addOption({"kind", "Target kind 1..10.", "kind", "9"});
  cli.addOption({"records", "ROM file size in 32-byte records.", "n", "2048"});
  cli.process(app);
  const bool stall = cli.isSet("stall");
  const QString shotDir = cli.value("shots");
  if (!stall && shotDir.isEmpty()) cli.showHelp(2);
  const int kind = std::clamp(cli.value("kind").toInt(), 1, 10);
  const int records = std::max(1, cli.value("records").toInt());

  rig::ScratchDir scratch;
  const uint32_t base = sim::Board::FlashOf(kind).first;
  if (!scratch.ok() || !rig::WriteRomFile("vadra.rom", base, records)) {
    std::fprintf(stderr, "cannot write the ROM file in a scratch directory\n");
    return 1;
  }

  sim::SimulatedTargetOptions options;
  options.board.kind = kind;
  options.pacing = stall;  // line time only where the figures need it
  sim::SimulatedTarget target(options);

  int status = 0;
  {
    LoaderWindows w(DefaultLoadStages(), std::string(), target.DriverFactory());
    TForm5& f5 = *w.form5;
    QObject::connect(w.form1.get(), &TForm1::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (kind != 9) w.form1->ComboBox1->setCurrentIndex(kind - 1);

    bool programmingShot = false;
    bool completed = false;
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

    if (!shotDir.isEmpty()) {
      QObject::connect(f5.ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
        const bool loading = f5.Memo1->toPlainText().startsWith(QLatin1String("Loading vadra"));
        if (!programmingShot && loading && value * 2 >= f5.ProgressBar1->maximum() &&
            f5.Shape5->brushColor() == clGreen) {
          programmingShot = Save(&f5, shotDir, "loader-programming.png");
        }
      });
    }
    QObject::connect(f5.Memo1, &QTextEdit::textChanged, [&] {
      if (f5.Memo1->toPlainText() == QLatin1String(status::kCompleted)) completed = true;
    });
    // The worker's last call enables Start: the load is over.
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!completed || !f5.Button1->isEnabled()) return;
      watch.stop();
      probe.stop();
      const double seconds = clock.nsecsElapsed() / 1e9;
      if (!shotDir.isEmpty()) {
        if (!Save(&f5, shotDir, "loader-completed.png") || !programmingShot) status = 1;
      }
      if (stall) {
        std::vector<qint64> sorted = gaps;
        std::sort(sorted.begin(), sorted.end());
        const qint64 worst = sorted.empty() ? 0 : sorted.back();
        const qint64 p99 = sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100];
        const auto over = std::count_if(sorted.begin(), sorted.end(), [](qint64 g) { return g > 50000; });
        std::printf("kind %d, %d records (%d bytes), paced line\n", kind, records, records * 32);
        std::printf("load time            %.2f s\n", seconds);
        std::printf("timer ticks          %zu (every 10 ms)\n", gaps.size());
        std::printf("longest gap          %.1f ms\n", worst / 1000.0);
        std::printf("99th percentile gap  %.1f ms\n", p99 / 1000.0);
        std::printf("gaps over 50 ms      %td\n", over);
      }
      w.form5->Button4Click();
    });

    QTimer::singleShot(300, [&] {
      if (!shotDir.isEmpty() && !Save(w.form1.get(), shotDir, "port-window.png")) status = 1;
      w.form1->Button1->click();
      QTimer::singleShot(300, [&] {
        clock.start();
        sinceTick.start();
        probe.start();
        watch.start();
        f5.Button1->click();
      });
    });
    // A load that does not finish is a failure of the run, not a hang.
    QTimer::singleShot(600000, [&] {
      std::fprintf(stderr, "the load did not complete: \"%s\"\n", qPrintable(f5.Memo1->toPlainText()));
      status = 1;
      w.form5->Button4Click();
    });
    app.exec();
    if (!completed) status = 1;
  }
  return status;
}
