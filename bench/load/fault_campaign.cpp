// Whole loads against a simulated board on a line that drops and corrupts
// characters both ways, many seeds per case: how many end completed with the
// flash holding the file, how many fail and say so, and how many end
// completed although the flash differs (a false success, which must not
// happen).
//
//   vadra-fault-campaign [--runs N] [--kind K] [--rom-kb KB] [--jobs J] [--first-seed S]
//                        [--case flips|drop] [--verbose] [--trace FILE]
//
// --trace writes each load's line transcript to FILE.<case>.<seed> and the
// board's log to FILE.<case>.<seed>.board, to look into a seed (with --runs 1
// --first-seed S).
//
// Run s of a case uses seed 2s for the characters to the board and 2s+1 for
// those to the loader; the same seed gives the same faults in the same order
// of characters. The line is not paced (the loader's own pauses remain).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench_rom.h"
#include "vadra/app/interface_loop.h"
#include "vadra/app/load_controller.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/sim/simulated_target.h"

namespace {

using namespace vadra;
using namespace std::chrono_literals;

// The operator's window reduced to what the controller needs: its timer on
// an interface loop, the end of the load.
class CampaignView : public LoaderView {
 public:
  InterfaceLoop loop;
  LoadController* controller = nullptr;
  bool ended = false;
  LoadReport report;

  void SetStatus(const std::string&) override {}
  void SetLamp(Lamp, bool) override {}
  void SetProgressRange(int32_t, int32_t) override {}
  void SetProgressPosition(int32_t) override {}
  void SetProgressVisible(bool) override {}
  void SetStartEnabled(bool) override {}
  void SetRestartEnabled(bool) override {}
  void SetTickTimerEnabled(bool on) override {
    // A short timer: the operator's second of waiting adds nothing to the load.
    if (on) loop.ArmTimer(20ms, [this] { controller->Tick(); });
    else loop.DisarmTimer();
  }
  void ShowFatalError() override {}
  void CloseProgram() override { loop.Quit(); }
  void LoadEnded(const LoadReport& r) override {
    {
      std::lock_guard lk(mu_);
      ended = true;
      report = r;
    }
    loop.Quit();
  }
  std::mutex mu_;
};

// A faulted block costs the loader seconds of waiting, and a load with many
// of them minutes; beyond this a load counts as not ending.
constexpr std::chrono::seconds kEndBound{900};

struct Case {
  const char* name;
  const char* tag;  // in trace file names
  double dropRate, corruptRate;
};

struct Run {
  uint64_t seed = 0;
  bool ended = false;  // the controller came to rest within the bound
  LoadReport report;
  bool flashHoldsRom = false;
  double seconds = 0;
};

// The flash state of a load that claims its flash proven, over the file's
// ranges alone included.
bool ClaimsVerified(const std::string& flashState) {
  return flashState.rfind("flash written and verified", 0) == 0;
}

const char* OutcomeName(LoadOutcome o) {
  switch (o) {
    case LoadOutcome::Done: return "done";
    case LoadOutcome::DoneUnproven: return "done, unproven";
    case LoadOutcome::NoConnection: return "no connection";
    case LoadOutcome::PortUnusable: return "port unusable";
    case LoadOutcome::MonitorFound: return "monitor found";
    case LoadOutcome::DownloadFailed: return "download failed";
    case LoadOutcome::EraseFailed: return "erase failed";
    case LoadOutcome::ProgramFailed: return "program failed";
    case LoadOutcome::VerifyFailed: return "verify failed";
    case LoadOutcome::RomFileFaulty: return "ROM file faulty";
    case LoadOutcome::ChoiceRefused: return "choice refused";
    case LoadOutcome::Stopped: return "stopped";
    default: return "other failure";  // outcomes added later count as failures
  }
}

struct Config {
  int kind = 9;
  uint32_t romBytes = 40 * 1024;
  std::string rom;
  std::string trace;  // where each load's line transcript goes (one run to look at), else none
  // The board's own monitor on a board that answers only what it promises
  // (kinds 1 to 8 given the carried image as the monitor file), with the
  // loader's defaults: kinds 9 and 10 then read nothing back. Else the
  // model board, whose monitor the operator vouches for (--verify, --repair).
  bool strict = false;
};

Run LoadOnce(const Config& config, const Case& c, uint64_t seed) {
  Run run;
  run.seed = seed;
  sim::SimulatedTargetOptions options;
  options.board.kind = config.kind;
  options.board.seed = uint32_t(seed);
  if (config.strict) options.board.monitorStrictness = sim::MonitorStrictness::Strict;
  std::mutex boardLogMu;
  std::vector<std::string> boardLog;
  if (!config.trace.empty()) {
    options.board.log = [&](const std::string& line) {
      std::lock_guard lk(boardLogMu);
      boardLog.push_back(line);
    };
  }
  sim::SimulatedTarget rig(options);
  rig.line().SetRecording(!config.trace.empty());  // hundreds of loads: keep no transcript
  rig.line().SetFaults(sim::Direction::LoaderToBoard, {c.dropRate, c.corruptRate, 2 * seed});
  rig.line().SetFaults(sim::Direction::BoardToLoader, {c.dropRate, c.corruptRate, 2 * seed + 1});

  LoadChoice choice;
  choice.kind = int16_t(config.kind);
  choice.monitorBaud = FindTargetKind(config.kind)->monitorBaudSetting;
  choice.driverFactory = rig.DriverFactory();
  choice.simulatedBoard = true;
  if (config.strict) {
    if (config.kind <= 8) {
      choice.monitorImage = std::make_shared<const std::string>(FindTargetKind(config.kind)->monitor->text);
    }
  } else {
    choice.verifyUnknownRead = true;
    choice.chipEraseRepair = true;
  }
  const auto t0 = std::chrono::steady_clock::now();
  CampaignView view;
  {
    LoadController controller(view, choice);
    view.controller = &controller;
    controller.SetRomFileChoice(config.rom);
    controller.Start();
    view.loop.Run(kEndBound);
    controller.Shutdown(5s);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!config.trace.empty()) {
    std::ofstream out(config.trace + "." + c.tag + "." + std::to_string(seed));
    sim::WriteTranscript(out, rig.Transcript());
    rig.board().Stop();
    std::ofstream log(config.trace + "." + c.tag + "." + std::to_string(seed) + ".board");
    for (const std::string& line : boardLog) log << line << "\n";
  }
  run.ended = view.ended;
  run.report = view.report;
  const uint32_t base = FindTargetKind(config.kind)->flashBase;
  std::vector<uint8_t> flash;
  run.flashHoldsRom = rig.board().Peek(base, config.romBytes, flash);
  for (uint32_t i = 0; run.flashHoldsRom && i < config.romBytes; ++i) {
    run.flashHoldsRom = flash[i] == bench::RomByte(base + i);
  }
  return run;
}

int RunCampaign(const Config& config, const Case& c, int runs, uint64_t firstSeed, int jobs, bool verbose) {
  std::vector<Run> results(static_cast<size_t>(runs));
  std::atomic<int> next{0};
  std::mutex printMu;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int j = 0; j < jobs; ++j) {
    workers.emplace_back([&] {
      for (int i; (i = next++) < runs;) {
        results[size_t(i)] = LoadOnce(config, c, firstSeed + uint64_t(i));
        const Run& r = results[size_t(i)];
        // Completed over a flash that differs: false where it claimed the proof.
        const bool wrong = r.ended && LoadCompleted(r.report.outcome) && !r.flashHoldsRom;
        const bool falseSuccess = wrong && ClaimsVerified(r.report.flashState);
        if (verbose || wrong) {
          std::lock_guard lk(printMu);
          std::printf("  %s seed %llu: %s%s, %u resends, flash %s, %.1f s%s%s [%s]\n", c.name,
                      (unsigned long long)r.seed, r.ended ? OutcomeName(r.report.outcome) : "did not end",
                      falseSuccess ? " (FALSE SUCCESS)" : wrong ? " (unproven)" : "", r.report.resends,
                      r.flashHoldsRom ? "holds the file" : "differs", r.seconds,
                      r.report.reason.empty() ? "" : ": ", r.report.reason.c_str(), r.report.flashState.c_str());
          std::fflush(stdout);
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  int correct = 0, failed = 0, falseSuccess = 0, hung = 0, doneUnverified = 0, unprovenWrong = 0;
  int saidUnproven = 0;     // completed, with the line's faults named (DoneUnproven)
  int wrongUnflagged = 0;   // a flash that differs under a plain Done
  uint64_t resends = 0;
  double loadSeconds = 0;
  std::vector<std::pair<std::string, int>> why;
  for (const Run& r : results) {
    resends += r.report.resends;
    loadSeconds += r.seconds;
    if (!r.ended) {
      ++hung;
      continue;
    }
    if (LoadCompleted(r.report.outcome)) {
      const bool verified = ClaimsVerified(r.report.flashState);
      if (r.flashHoldsRom) ++correct;
      else if (verified) ++falseSuccess;
      else ++unprovenWrong;  // it said "not verified"
      if (!verified) ++doneUnverified;
      if (r.report.outcome == LoadOutcome::DoneUnproven) ++saidUnproven;
      else if (!r.flashHoldsRom && !verified) ++wrongUnflagged;
      continue;
    }
    ++failed;
    const std::string name = OutcomeName(r.report.outcome);
    auto it = std::find_if(why.begin(), why.end(), [&](const auto& p) { return p.first == name; });
    if (it == why.end()) why.emplace_back(name, 1);
    else ++it->second;
  }
  std::printf("| %s | %d | %d | %d | %d | %llu | %.1f s (%.1f s a load) |\n", c.name, runs, correct, failed,
              falseSuccess, (unsigned long long)resends, wall, loadSeconds / runs);
  std::string detail;
  for (const auto& [name, n] : why) detail += " " + name + " " + std::to_string(n) + ";";
  if (hung) detail += " did not end within " + std::to_string(kEndBound.count()) + " s " + std::to_string(hung) + ";";
  if (doneUnverified) detail += " completed without verify " + std::to_string(doneUnverified) + ";";
  if (unprovenWrong) detail += " of those with a flash that differs " + std::to_string(unprovenWrong) + ";";
  if (saidUnproven) detail += " said unproven on a faulty line " + std::to_string(saidUnproven) + ";";
  if (wrongUnflagged) detail += " a flash that differs under a plain done " + std::to_string(wrongUnflagged) + ";";
  if (!detail.empty()) std::printf("    failures:%s\n", detail.c_str());
  std::fflush(stdout);
  return falseSuccess + hung;
}

}  // namespace

int main(int argc, char** argv) {
  Config config;
  int runs = 100;
  // The loads mostly wait on the line and their pauses, so many run at once.
  int jobs = 50;
  uint64_t firstSeed = 1;
  bool verbose = false;
  std::string only;  // one case by its tag
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool value = i + 1 < argc;
    if (a == "--runs" && value) runs = std::atoi(argv[++i]);
    else if (a == "--kind" && value) config.kind = std::atoi(argv[++i]);
    else if (a == "--rom-kb" && value) config.romBytes = uint32_t(std::strtoul(argv[++i], nullptr, 10)) * 1024;
    else if (a == "--jobs" && value) jobs = std::atoi(argv[++i]);
    else if (a == "--first-seed" && value) firstSeed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--trace" && value) config.trace = argv[++i];
    else if (a == "--verbose") verbose = true;
    else if (a == "--strict") config.strict = true;
    else if (a == "--case" && value) only = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: vadra-fault-campaign [--runs N] [--kind K] [--rom-kb KB] [--jobs J] "
                   "[--first-seed S] [--case flips|drop] [--strict] [--verbose] [--trace FILE]\n");
      return 2;
    }
  }
  const TargetKindRow* row = FindTargetKind(config.kind);
  if (!row || runs < 1 || jobs < 1 || config.romBytes == 0 || config.romBytes > sim::Board::FlashOf(config.kind).size) {
    std::fprintf(stderr, "vadra-fault-campaign: kind, runs, jobs or ROM size out of range\n");
    return 2;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("vadra_fault_campaign_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  config.rom = (dir / "vadra.rom").string();
  bench::WriteRomFile(config.rom, row->flashBase, config.romBytes);

  const Case cases[] = {
      {"0.1% drop + 0.1% bit flips", "flips", 0.001, 0.001},
      {"1% drop", "drop", 0.01, 0.0},
  };
  std::printf("kind %d%s, %u KB ROM file, %d runs a case (seeds %llu..%llu), %d at a time\n\n", config.kind,
              config.strict ? " (the board's own monitor on a strict board)" : "",
              config.romBytes / 1024, runs, (unsigned long long)firstSeed,
              (unsigned long long)(firstSeed + uint64_t(runs) - 1), jobs);
  std::printf("| Case | Runs | Completed, flash correct | Failed cleanly | FALSE SUCCESSES | Resends | Seconds |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  int bad = 0;
  for (const Case& c : cases) {
    if (only.empty() || only == c.tag) bad += RunCampaign(config, c, runs, firstSeed, jobs, verbose);
  }
  std::filesystem::remove_all(dir);
  return bad ? 1 : 0;
}
