#pragma once
// One board position of a run: its port, its own session per load, its
// interface loop and its lines on the console. With --repeat it loads the
// boards that come to the port one after another.
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console_output.h"
#include "failure_hint.h"
#include "line_narrator.h"
#include "port_tap.h"
#include "progress_style.h"
#include "simulation.h"
#include "terminal_view.h"
#include "vadra/app/interface_loop.h"
#include "vadra/app/load_controller.h"
#include "vadra/link/stop.h"
#include "vadra/app/load_choice.h"

namespace vadra::cli {

struct BoardSetup {
  std::string label;     // the port as the operator named it (or "sim2")
  LoadChoice choice;  // driverFactory empty: the platform's ports
  LoadMode mode;         // a whole load unless --read, --erase-only or --verify-only
  std::string rom;
  bool restart = false;
  int repeat = 1;  // boards loaded one after another; 0: until stopped
  bool quiet = false;
  ProgressStyle progress = ProgressStyle::kPlain;
  bool simulate = false;
  bool pacing = true;     // with simulate
  // With simulate: how much the board's monitor model answers.
  SimulatedMonitor simulatedMonitor = SimulatedMonitor::kModel;
  std::string tracePath;  // empty: no transcript
  size_t slot = 0;        // the board's line of progress
  std::string prefix;     // before each of its lines; empty for one board
  int verbose = 0;        // -v 1, -vv 2: the narrator's lines on stderr
};

// One loaded (or failed) board: a row of the summary.
struct BoardOutcome {
  std::string port;
  int board = 1;  // its place in a --repeat run
  LoadReport report;
  int exitStatus = 0;
  std::string lastStatus;
  std::string hint;  // "hint: ..." where a cause of the failure is likely
  double seconds = 0;
  bool restarted = false;
};

class BoardRun {
 public:
  BoardRun(BoardSetup setup, ConsoleOutput& out);
  ~BoardRun();

  // Starts the simulated board and opens the transcript. False with a reason.
  bool Prepare(std::string& reason);
  // Loads the board(s); returns when done or stopped.
  void Run();
  // Any thread (Ctrl-C): ends the running stage and the run.
  void Stop();

  const std::vector<BoardOutcome>& Outcomes() const { return outcomes_; }
  const BoardSetup& Setup() const { return setup_; }
  // The simulated board's own account, or empty.
  std::string SimulationSummary() const;

 private:
  // One board: true with its outcome, false when no new board answered yet.
  bool LoadOne(int board, bool waitingForNext, BoardOutcome& outcome);
  // Until the port showed no board answering the wake-up: the board just
  // loaded was taken away. False when stopped first.
  bool AwaitBoardTakenAway();
  // Whether a board answers the wake-up now; nothing more is sent to it.
  bool BoardAnswers();
  // Runs `controller`'s Start on this run's loop until the load ends.
  void RunToEnd(LoadController& controller);
  // Serves a fresh simulated board (after the first: the board loaded goes).
  bool StartSimulatedBoard(std::string& reason);
  void Forget();  // the current controller is about to go
  FailureContext ContextOf(const BoardOutcome& o) const;
  void SayFailure(const BoardOutcome& o) const;
  void Say(const std::string& text) const;

  BoardSetup setup_;
  ConsoleOutput& out_;
  InterfaceLoop loop_;
  std::unique_ptr<Simulation> sim_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> traceFile_{nullptr, &std::fclose};
  std::unique_ptr<PortTrace> tap_;
  std::unique_ptr<LineNarrator> narrator_;  // with -v
  std::vector<BoardOutcome> outcomes_;

  StopRequest runStop_;  // ends the pause between boards
  std::atomic<bool> stopped_{false};
  std::mutex mu_;
  LoadController* current_ = nullptr;  // guarded by mu_
};

}  // namespace vadra::cli
