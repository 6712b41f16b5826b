#include "board_run.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "exit_codes.h"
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

bool BoardRun::Prepare(std::string& reason) {
  if (setup_.simulate) {
    // The simulated line keeps its own transcript, with the board's side.
    // The strict monitor is the board's model: it never runs the image as code.
    const bool executed = setup_.choice.fast && setup_.simulatedMonitor == SimulatedMonitor::kModel;
    sim_ = StartSimulation({setup_.choice.kind, setup_.pacing, executed, setup_.simulatedMonitor}, setup_.tracePath,
                           reason);
    if (!sim_) {
      reason = "cannot start the simulated board: " + reason;
      return false;
    }
    setup_.choice.driverFactory = sim_->DriverFactory();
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
    BoardOutcome outcome;
    while (!LoadOne(board, next, outcome)) {
      if (!runStop_.PauseFor(kNextBoardPause)) break;
    }
    if (outcome.port.empty()) break;  // stopped while waiting
    outcomes_.push_back(outcome);
    if (outcome.report.outcome == LoadOutcome::Stopped) break;
    // A port that cannot be used will not get better for the next board.
    if (outcome.report.outcome == LoadOutcome::PortUnusable) break;
  }
}

bool BoardRun::LoadOne(int board, bool waitingForNext, BoardOutcome& outcome) {
  if (stopped_) return true;
  Recorder view(loop_, out_, {setup_.quiet, setup_.prefix, setup_.slot}, [this] { return tap_->Sent(); });
  LoadController controller(view, setup_.choice);
  view.Attach(&controller);
  controller.SetRomFileChoice(setup_.rom);
  controller.SetMode(setup_.mode);
  {
    std::lock_guard lk(mu_);
    current_ = &controller;
  }
  const auto started = Clock::now();
  loop_.Reset();
  controller.Start();
  if (stopped_) controller.RequestStop();  // a Ctrl-C that came just before
  loop_.Run();
  view.Flush();
  LoadReport report = controller.LastReport();
  if (stopped_) report.outcome = LoadOutcome::Stopped;

  // The board just loaded still answers as it did (or not at all) until the
  // operator puts the next one in.
  const bool noNewBoard =
      report.outcome == LoadOutcome::NoConnection || report.outcome == LoadOutcome::MonitorFound;
  if (waitingForNext && noNewBoard) {
    controller.Shutdown();
    Forget();
    return false;
  }

  outcome.port = setup_.label;
  outcome.board = board;
  // An erase-only or read run ends Done too, but leaves no flash known to be
  // whole: the controller sends nothing there, and nothing is said.
  if (report.outcome == LoadOutcome::Done && setup_.restart && controller.RestartReceiver()) {
    outcome.restarted = controller.WaitForWorkers(std::chrono::seconds(30)) && !stopped_;
    if (outcome.restarted) Say("Restart Receiver sent");
  }
  if (!controller.Shutdown()) Say("a stage did not stop within half a second");
  Forget();
  outcome.report = report;
  outcome.exitStatus = ExitCodeFor(report.outcome);
  outcome.lastStatus = view.Last();
  outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (report.outcome == LoadOutcome::Stopped) Say("stopped");
  SayFailure(outcome);
  if (report.resends > 0) Say(std::to_string(report.resends) + " frames sent again");
  if (!report.flashState.empty()) Say(report.flashState);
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

void BoardRun::SayFailure(const BoardOutcome& o) const {
  const LoadReport& r = o.report;
  const std::string port = setup_.simulate && setup_.prefix.empty() ? "the simulated line" : o.port;
  std::string what;
  switch (r.outcome) {
    case LoadOutcome::Done:
    case LoadOutcome::Stopped:
      return;
    case LoadOutcome::PortUnusable:
      what = "cannot use port " + port + (r.reason.empty() ? "" : ": " + r.reason);
      break;
    case LoadOutcome::NoConnection:
      what = "no answer from the target on " + port;
      break;
    case LoadOutcome::RomFileFaulty:
      what = "ROM file " + setup_.rom + ": " + (r.reason.empty() ? "cannot be programmed" : r.reason);
      break;
    case LoadOutcome::ChoiceRefused:
      what = r.reason;
      break;
    case LoadOutcome::MonitorFound:
      what = "a monitor already runs on the target; nothing was loaded";
      break;
    default:
      what = o.lastStatus + " (result " + std::to_string(r.result) + ")" + (r.reason.empty() ? "" : ": " + r.reason);
      break;
  }
  std::fprintf(stderr, "vadra-cli: %s%s\n", setup_.prefix.c_str(), what.c_str());
}

std::string BoardRun::SimulationSummary() const { return sim_ ? sim_->Summary() : std::string(); }

}  // namespace vadra::cli
