#include "run_boards.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board_choice.h"
#include "board_ports.h"
#include "board_run.h"
#include "cli_error.h"
#include "console_output.h"
#include "exit_codes.h"
#include "progress_style.h"
#include "run_report.h"
#include "signal_exit.h"

namespace vadra::cli {
namespace {

using BoardRuns = std::vector<std::unique_ptr<BoardRun>>;

BoardSetup SetupOf(const CliOptions& options, const LoadChoice& choice, const LoadMode& mode,
                   const std::vector<std::string>& ports, size_t slot, ProgressStyle progress) {
  const bool several = ports.size() > 1;
  BoardSetup setup;
  setup.label = ports[slot];
  setup.choice = choice;
  setup.choice.port = options.simulate ? "COM1" : ports[slot];
  setup.rom = options.rom;
  setup.mode = mode;
  setup.restart = options.restart;
  setup.repeat = options.repeat;
  setup.quiet = options.quiet;
  setup.progress = progress;
  setup.simulate = options.simulate;
  setup.pacing = !options.noPacing;
  setup.simulatedMonitor = options.serveDuringErase ? SimulatedMonitor::kStrictServingDuringErase
                           : options.strictMonitor  ? SimulatedMonitor::kStrict
                                                    : SimulatedMonitor::kModel;
  setup.tracePath = options.trace.empty() || !several ? options.trace : options.trace + "." + std::to_string(slot + 1);
  setup.slot = slot;
  if (several) setup.prefix = "[" + ports[slot] + "] ";
  return setup;
}

// Every board at once; Ctrl-C or SIGTERM stops them all.
void RunAll(BoardRuns& runs, SignalExit& signals) {
  signals.Start([&runs] {
    for (auto& run : runs) run->Stop();
  });
  {
    std::vector<std::thread> threads;
    for (auto& run : runs) threads.emplace_back([&run] { run->Run(); });
    for (std::thread& t : threads) t.join();
  }
  signals.Stop();
}

// Every board's rows; once interrupted, a board that did not complete ends as interrupted.
std::vector<BoardOutcome> OutcomesOf(const BoardRuns& runs, bool interrupted) {
  std::vector<BoardOutcome> rows;
  for (const auto& run : runs) rows.insert(rows.end(), run->Outcomes().begin(), run->Outcomes().end());
  if (interrupted) {
    for (BoardOutcome& r : rows) {
      if (r.report.outcome != LoadOutcome::Done) r.exitStatus = kExitInterrupted;
    }
  }
  return rows;
}

void SayEnd(const CliOptions& options, const BoardRuns& runs, const std::vector<BoardOutcome>& rows,
            ConsoleOutput& out) {
  if (options.quiet) return;
  if (runs.size() > 1 || options.repeat != 1) out.Text(SummaryTable(rows));
  for (const auto& run : runs) {
    const std::string summary = run->SimulationSummary();
    if (!summary.empty()) out.Line(run->Setup().prefix + summary);
  }
}

// $TERM, as far as it tells whether the terminal takes cursor movements. A
// Windows console sets none and draws the bar as it always has.
const char* TerminalType() {
  const char* term = std::getenv("TERM");
#ifdef _WIN32
  if (term == nullptr) return "console";
#endif
  return term;
}

void WriteJson(const CliOptions& options, const std::vector<BoardOutcome>& rows, int code) {
  const std::string doc = RunJson(rows, options.kind, options.rom, code);
  if (options.json == "-") {
    std::fputs(doc.c_str(), stdout);
  } else if (std::FILE* f = std::fopen(options.json.c_str(), "w")) {
    std::fputs(doc.c_str(), f);
    std::fclose(f);
  } else {
    SayError("cannot write " + options.json + ": " + std::strerror(errno));
  }
}

}  // namespace

int RunBoards(const CliOptions& options, const RomFileOptions& rom, const LoadMode& mode) {
  const Result<std::vector<std::string>, ExitCode> ports = BoardPortsOf(options);
  if (!ports) return ExitWith(ports);
  if (options.rom.empty() || options.rom.size() >= 128) {
    SayError("ROM file name too long (at most 127 characters): " + options.rom);
    return kExitUsage;
  }
  const Result<LoadChoice, ExitCode> choice = SharedChoiceOf(options, rom);
  if (!choice) return ExitWith(choice);

  SignalExit signals;  // before any thread starts (the simulated boards' too), so all inherit the mask
  // With --json - stdout carries the document alone: every other line goes to stderr.
  std::FILE* const lines = options.json == "-" ? stderr : stdout;
  const ProgressStyle progress = ProgressStyleFor(options.progress, isatty(fileno(lines)) == 1, TerminalType());
  ConsoleOutput out(lines, progress == ProgressStyle::kBar && !options.quiet, ports->size());
  BoardRuns runs;
  for (size_t slot = 0; slot < ports->size(); ++slot) {
    auto run = std::make_unique<BoardRun>(SetupOf(options, *choice, mode, *ports, slot, progress), out);
    if (std::string reason; !run->Prepare(reason)) {
      SayError(reason);
      return kExitCheckFailed;
    }
    runs.push_back(std::move(run));
  }
  RunAll(runs, signals);

  const std::vector<BoardOutcome> rows = OutcomesOf(runs, signals.Interrupted());
  int code = RunExitStatus(rows);
  if (signals.Interrupted() && code == kExitDone) code = kExitInterrupted;
  SayEnd(options, runs, rows, out);
  if (!options.json.empty()) WriteJson(options, rows, code);
  return code;
}

}  // namespace vadra::cli
