#include "run_boards.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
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
#include "vadra/link/stop.h"

namespace vadra::cli {
namespace {

std::string TimeoutText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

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
  setup.verbose = options.quiet ? 0 : options.verbose;
  return setup;
}

void StopAll(BoardRuns& runs) {
  for (auto& run : runs) run->Stop();
}

// Every board at once; Ctrl-C or SIGTERM stops them all, and so does the
// run's time limit (`limit` zero: none). True when the limit ended the run.
bool RunAll(BoardRuns& runs, SignalExit& signals, std::chrono::duration<double> limit) {
  signals.Start([&runs] { StopAll(runs); });
  StopRequest ended;  // the boards are done: the limit's watch ends
  std::atomic<bool> timedOut{false};
  std::thread watch;
  if (limit.count() > 0) {
    watch = std::thread([&] {
      if (ended.PauseFor(std::chrono::duration_cast<std::chrono::milliseconds>(limit))) {
        timedOut = true;
        StopAll(runs);
      }
    });
  }
  {
    std::vector<std::thread> threads;
    for (auto& run : runs) threads.emplace_back([&run] { run->Run(); });
    for (std::thread& t : threads) t.join();
  }
  ended.Request();
  if (watch.joinable()) watch.join();
  signals.Stop();
  return timedOut;
}

// Every board's rows; once interrupted (or out of time), a board that did
// not complete ends so.
std::vector<BoardOutcome> OutcomesOf(const BoardRuns& runs, std::optional<ExitCode> cutShort) {
  std::vector<BoardOutcome> rows;
  for (const auto& run : runs) rows.insert(rows.end(), run->Outcomes().begin(), run->Outcomes().end());
  if (cutShort) {
    for (BoardOutcome& r : rows) {
      if (!LoadCompleted(r.report.outcome)) r.exitStatus = *cutShort;
    }
  }
  return rows;
}

const char* ModeName(LoadMode::Kind kind) {
  switch (kind) {
    case LoadMode::Kind::kRead: return "read";
    case LoadMode::Kind::kEraseOnly: return "erase-only";
    case LoadMode::Kind::kVerifyOnly: return "verify-only";
    case LoadMode::Kind::kIdentify: return "identify";
    case LoadMode::Kind::kDryRun: return "dry-run";
    case LoadMode::Kind::kLoad: break;
  }
  return "load";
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

void WriteJson(const CliOptions& options, const std::vector<BoardOutcome>& rows, const RunFacts& run) {
  if (!WriteJsonDocument(options.json, RunJson(rows, run))) {
    SayError("cannot write " + options.json + ": " + std::strerror(errno));
  }
}

}  // namespace

int RunBoards(const CliOptions& options, const RomFileOptions& rom, const LoadMode& mode) {
  RunFacts run;
  run.mode = ModeName(mode.kind);
  run.kind = options.kind;
  run.rom = options.rom;
  run.romUsed = mode.kind == LoadMode::Kind::kLoad || mode.kind == LoadMode::Kind::kVerifyOnly ||
                mode.kind == LoadMode::Kind::kDryRun;
  run.startedAt = UtcNow();
  // Refused before any board was spoken to: the document says why.
  const auto refuse = [&](ExitCode code, const std::string& reason) {
    SayError(reason);
    run.exitStatus = code;
    run.error = reason;
    if (!options.json.empty()) WriteJson(options, {}, run);
    return code;
  };
  const Result<std::vector<std::string>, ExitCode> ports = BoardPortsOf(options);
  if (!ports) return refuse(ports.code(), ports.reason());
  if (options.rom.empty() || options.rom.size() >= 128) {
    return refuse(kExitUsage, "ROM file name too long (at most 127 characters): " + options.rom);
  }
  const Result<LoadChoice, ExitCode> choice = SharedChoiceOf(options, rom);
  if (!choice) return refuse(choice.code(), choice.reason());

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
  run.timedOut = RunAll(runs, signals, std::chrono::duration<double>(options.timeout));

  // A signal is the operator's own end; the limit only ends what was left.
  std::optional<ExitCode> cutShort;
  if (run.timedOut) cutShort = kExitTimedOut;
  if (signals.Interrupted()) cutShort = kExitInterrupted;
  if (run.timedOut && !signals.Interrupted()) SayError("the run took longer than --timeout " + TimeoutText(options.timeout) + " s and was stopped");
  const std::vector<BoardOutcome> rows = OutcomesOf(runs, cutShort);
  int code = RunExitStatus(rows);
  if (cutShort && code == kExitDone) code = *cutShort;
  SayEnd(options, runs, rows, out);
  run.exitStatus = code;
  if (!options.json.empty()) WriteJson(options, rows, run);
  return code;
}

}  // namespace vadra::cli
