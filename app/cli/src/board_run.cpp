#include "board_run.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "exit_codes.h"
#include "failure_hint.h"
#include "load_path_text.h"
#include "mode_end_text.h"
#include "vadra/app/load_stages.h"
#include "vadra/app/status_texts.h"

namespace vadra::cli {
namespace {

using Clock = std::chrono::steady_clock;

// How often a --repeat run asks the port whether the next board has come.
constexpr auto kNextBoardPause = std::chrono::seconds(1);

// Remembers the last status for the failure line.
class Recorder : public TerminalView {
 public:
  using TerminalView::TerminalView;
  void SetStatus(const std::string& text) override {
    {
      std::lock_guard lk(mu_);
      last_ = text;
    }
    TerminalView::SetStatus(text);
  }
  std::string Last() {
    std::lock_guard lk(mu_);
    return last_;
  }

 private:
  std::mutex mu_;
  std::string last_;
};

}  // namespace

BoardRun::BoardRun(BoardSetup setup, ConsoleOutput& out) : setup_(std::move(setup)), out_(out) {}

BoardRun::~BoardRun() = default;

bool BoardRun::StartSimulatedBoard(std::string& reason) {
  // The simulated line keeps its own transcript, with the board's side.
  // The strict monitor is the board's model: it never runs the image as code.
  const bool executed = setup_.choice.fast && setup_.simulatedMonitor == SimulatedMonitor::kModel;
  sim_ = StartSimulation({setup_.choice.kind, setup_.pacing, executed, setup_.simulatedMonitor}, setup_.tracePath,
                         reason);
  if (!sim_) reason = "cannot start the simulated board: " + reason;
  return sim_ != nullptr;
}

bool BoardRun::Prepare(std::string& reason) {
  if (setup_.simulate) {
    if (!StartSimulatedBoard(reason)) return false;
    // Each port opened reaches the board served now: with --repeat a new one
    // comes after each load.
    setup_.choice.driverFactory = [this](const std::string& name, const StopRequest& stop) {
      return sim_->DriverFactory()(name, stop);
    };
    setup_.choice.simulatedBoard = true;
  } else if (!setup_.tracePath.empty()) {
    traceFile_.reset(std::fopen(setup_.tracePath.c_str(), "w"));
    if (!traceFile_) {
      reason = "cannot write " + setup_.tracePath + ": " + std::strerror(errno);
      return false;
    }
  }
  // The tap counts the bytes sent for the progress line's rate.
  tap_ = std::make_unique<PortTrace>(traceFile_.get());
  if (setup_.verbose > 0) {
    narrator_ = std::make_unique<LineNarrator>(setup_.verbose, setup_.prefix);
    tap_->Watch(narrator_.get());
    std::fprintf(stderr, "%s%s\n", setup_.prefix.c_str(), PlanLine(setup_.label, setup_.choice, setup_.mode).c_str());
  }
  setup_.choice.driverFactory = TapFactory(setup_.choice.driverFactory, *tap_);
  return true;
}

void BoardRun::Say(const std::string& text) const {
  if (!setup_.quiet) out_.Line(setup_.prefix + text);
}

void BoardRun::Run() {
  for (int board = 1; (setup_.repeat == 0 || board <= setup_.repeat) && !stopped_; ++board) {
    const bool next = board > 1;
    if (next) Say("waiting for the next board");
    // A board restarted from flash may answer the wake-up as a new one
    // does: only a port that showed no board between tells them apart.
    if (next && setup_.simulate) {
      // A simulated board is taken away at once and a fresh one put in.
      if (std::string reason; !StartSimulatedBoard(reason)) {
        Say(reason);
        break;
      }
    } else if (next && !AwaitBoardTakenAway()) {
      break;
    }
    BoardOutcome outcome;
    while (!LoadOne(board, next, outcome)) {
      if (!runStop_.PauseFor(kNextBoardPause)) break;
    }
    if (outcome.port.empty()) break;  // stopped while waiting
    outcomes_.push_back(outcome);
    if (outcome.report.outcome == LoadOutcome::Stopped) break;
    // A port that cannot be used will not get better for the next board,
    // nor a choice refused before the port opened: every board gets it.
    if (outcome.report.outcome == LoadOutcome::PortUnusable) break;
    if (outcome.report.outcome == LoadOutcome::ChoiceRefused) break;
  }
}

void BoardRun::RunToEnd(LoadController& controller) {
  {
    std::lock_guard lk(mu_);
    current_ = &controller;
  }
  loop_.Reset();
  controller.Start();
  if (stopped_) controller.RequestStop();  // a Ctrl-C that came just before
  loop_.Run();
}

bool BoardRun::BoardAnswers() {
  TerminalView view(loop_, out_, {true, setup_.prefix, setup_.slot, ProgressStyle::kNone}, nullptr);
  LoadStages stages = DefaultLoadStages();
  // The wake-up alone: a board that answers is left in its boot firmware.
  stages.downloadMonitor = [](LoadPass&) -> DownloadResult {
    return Fail(LoadError::kRunFailed, "only asked whether a board answers");
  };
  LoadController controller(view, setup_.choice, std::move(stages));
  view.Attach(&controller);
  LoadMode probe;
  probe.kind = LoadMode::Kind::kEraseOnly;  // no ROM file is read for it
  controller.SetMode(probe);
  RunToEnd(controller);
  const LoadOutcome found = controller.LastReport().outcome;
  controller.Shutdown();
  Forget();
  // A port that cannot be opened has no board behind it either: the
  // fixture went with its adapter, or the board's server stopped.
  return found != LoadOutcome::NoConnection && found != LoadOutcome::PortUnusable;
}

bool BoardRun::AwaitBoardTakenAway() {
  while (!stopped_) {
    if (!BoardAnswers()) return !stopped_;
    if (!runStop_.PauseFor(kNextBoardPause)) return false;
  }
  return false;
}

bool BoardRun::LoadOne(int board, bool waitingForNext, BoardOutcome& outcome) {
  if (stopped_) return true;
  Recorder view(loop_, out_, {setup_.quiet, setup_.prefix, setup_.slot, setup_.progress}, [this] { return tap_->Sent(); });
  LoadController controller(view, setup_.choice);
  view.Attach(&controller);
  controller.SetRomFileChoice(setup_.rom);
  controller.SetMode(setup_.mode);
  const auto started = Clock::now();
  RunToEnd(controller);
  view.Flush();
  // A stop ends the loop at once; the stopped stage's worker still has to
  // say what it left on the board.
  LoadReport report = stopped_ ? controller.StoppedReport() : controller.LastReport();

  // The board just loaded was taken away; until the operator puts the next
  // one in, nothing answers (or the port is gone with the fixture), and a
  // running monitor is not a board that came.
  const bool noNewBoard = report.outcome == LoadOutcome::NoConnection || report.outcome == LoadOutcome::MonitorFound ||
                          report.outcome == LoadOutcome::PortUnusable;
  if (waitingForNext && noNewBoard) {
    controller.Shutdown();
    Forget();
    return false;
  }

  outcome.port = setup_.label;
  outcome.board = board;
  // An erase-only or read run ends Done too, but leaves no flash known to be
  // whole: the controller sends nothing there, and nothing is said.
  if (LoadCompleted(report.outcome) && setup_.restart && controller.RestartReceiver()) {
    outcome.restarted = controller.WaitForWorkers(std::chrono::seconds(30)) && !stopped_;
    if (outcome.restarted) Say("Restart Receiver sent");
  }
  if (!controller.Shutdown()) Say("a stage did not stop within half a second");
  Forget();
  outcome.report = report;
  outcome.exitStatus = ExitCodeFor(report.outcome);
  outcome.lastStatus = view.Last();
  outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  outcome.hint = FailureHint(report, ContextOf(outcome));
  if (report.outcome == LoadOutcome::Stopped) Say("stopped");
  SayFailure(outcome);
  if (report.resends > 0) Say(std::to_string(report.resends) + " frames sent again");
  if (!report.flashState.empty()) Say(report.flashState);
  for (const std::string& line : LoadPathLines(report)) Say(line);
  for (const std::string& line : ModeEndLines(setup_.mode.kind, report)) Say(line);
  return true;
}

void BoardRun::Forget() {
  std::lock_guard lk(mu_);
  current_ = nullptr;
  loop_.Clear();  // an Exit posted for the controller about to go
}

void BoardRun::Stop() {
  stopped_ = true;
  runStop_.Request();
  std::lock_guard lk(mu_);
  if (current_) {
    LoadController* c = current_;
    c->RequestStop();  // at once, also while no loop serves (the restart wait)
    loop_.Post([c] { c->Exit(); });
  }
}

FailureContext BoardRun::ContextOf(const BoardOutcome& o) const {
  return {setup_.simulate && setup_.prefix.empty() ? "the simulated line" : o.port, setup_.choice.kind, setup_.rom,
          o.lastStatus};
}

void BoardRun::SayFailure(const BoardOutcome& o) const {
  const std::string what = FailureText(o.report, ContextOf(o));
  if (what.empty()) return;
  std::fprintf(stderr, "vadra-cli: %s%s\n", setup_.prefix.c_str(), what.c_str());
  if (!o.hint.empty()) std::fprintf(stderr, "vadra-cli: %s%s\n", setup_.prefix.c_str(), o.hint.c_str());
}

std::string BoardRun::SimulationSummary() const { return sim_ ? sim_->Summary() : std::string(); }

}  // namespace vadra::cli
