// Whole loads against a simulated board on a line that drops and corrupts
// characters, many seeds per case: how many end completed with the flash
// holding the file, how many fail and say so, how many complete unproven
// over a flash that differs, how many claim the flash verified although it
// differs (a false success, which must not happen), and how many do not end.
//
//   vadra-fault-campaign [--runs N] [--rom-kb KB] [--jobs J] [--first-seed S]
//                        [--case TAG[,TAG...]] [--paced] [--strict] [--bound SECONDS]
//                        [--verbose] [--trace FILE]
//
// The cases (TAG: board, path, faults; "each way" is both directions, each
// with its own seed):
//   k9-drop     kind 9, protocol path, 0.1% drop each way
//   k9-flips    kind 9, protocol path, 0.1% bit flips each way
//   k9-drop1    kind 9, protocol path, 1% drop each way
//   fast-drop   kind 2, our monitor's fast stage, 0.1% drop each way
//   fast-flips  kind 2, fast stage, 0.1% bit flips each way
//   fast-drop1  kind 2, fast stage, 1% drop each way
//   fast-relay  kind 2, fast stage, 0.1% drop + 0.1% bit flips each way (a lossy relay)
//   fast-drop05 kind 2, fast stage, 0.5% drop each way (a lossy relay)
//   k2-nofast   kind 2, protocol path (--no-fast), 0.2% drop loader to board
// Every load verifies: kind 9 through the board's own monitor (--verify,
// and a verify that needs an erase erases the chip), on the model board
// whose monitor reads, or with --strict on a board that answers only what a
// board's own monitor promises (it reads nothing back there); kind 2 by our
// monitor's checksums. Kind 2 runs our monitor as code on the board.
//
// Run s of a case uses seed 2s for the characters to the board and 2s+1 for
// those to the loader; the same seed gives the same faults in the same order
// of characters. Unpaced, the loader's own pauses and waits remain but
// characters take no time. --paced carries them at the board's rates (a
// board's time), and each case also runs its clean twin (the same ROM file,
// no faults; up to 5 loads, among the lossy ones) and prints the median time
// of the lossy loads that got the file in over the median clean one's.
//
// --trace writes each load's line transcript to FILE.<case>.<seed> and the
// board's log to FILE.<case>.<seed>.board, to look into a seed (with --runs 1
// --first-seed S).
//
// Exit status 1 when any load claimed a flash verified that differs from the
// file, or did not end within the bound (--bound, 900 s by default); 2 for a
// wrong command line.
//
// How long 100 seeds of a case take with --jobs 5, the 40 KB file, on a
// 15-core machine shared with two other builds (2027-01-03): 100 x the mean
// load time / 5, from seeds 1 to 5 (the loads mostly wait on the line and the
// loader's own waits; a few CPU seconds each). A load that reaches the bound
// counts its 900 s.
//
//   case         unpaced      --paced (5 clean twins beside, 12 to 28 s each)
//   k9-drop      ~50 min      ~50 min
//   k9-flips     ~30 min      ~51 min
//   k9-drop1     ~5 h         ~5 h     (every load of seeds 1 to 5 reached the bound)
//   fast-drop    ~14 min      ~15 min
//   fast-flips   ~23 min      ~25 min
//   fast-drop1   ~23 min      ~26 min
//   fast-relay   ~5 min       ~7 min   (every load failed early in the download)
//   fast-drop05  ~70 min      ~73 min  (seed 4 reached the bound)
//   k2-nofast    ~37 min      ~47 min
// The whole campaign is thus hours; --case and --runs take a part of it.
// Cheaper recovery shortens the lossy loads, and with them these times.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench_rom.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/sim/line_transcript.h"
#include "whole_load.h"

namespace {

using namespace vadra;
using testing::LoadPath;
using testing::WholeLoadRun;
using testing::WholeLoadSetup;

// A faulted block costs the loader seconds of waiting, and a load with many
// of them minutes; beyond this (--bound) a load counts as not ending.
constexpr std::chrono::seconds kEndBound{900};
// The clean twins of a paced case: enough for a median, few beside 100 seeds.
constexpr int kCleanTwins = 5;

struct Case {
  const char* tag;
  const char* name;
  int kind;
  LoadPath path;
  double dropToBoard, flipsToBoard, dropToLoader, flipsToLoader;
};

constexpr Case kCases[] = {
    {"k9-drop", "kind 9 protocol, 0.1% drop", 9, LoadPath::kProtocol, 0.001, 0, 0.001, 0},
    {"k9-flips", "kind 9 protocol, 0.1% flips", 9, LoadPath::kProtocol, 0, 0.001, 0, 0.001},
    {"k9-drop1", "kind 9 protocol, 1% drop", 9, LoadPath::kProtocol, 0.01, 0, 0.01, 0},
    {"fast-drop", "kind 2 fast stage, 0.1% drop", 2, LoadPath::kFastStage, 0.001, 0, 0.001, 0},
    {"fast-flips", "kind 2 fast stage, 0.1% flips", 2, LoadPath::kFastStage, 0, 0.001, 0, 0.001},
    {"fast-drop1", "kind 2 fast stage, 1% drop", 2, LoadPath::kFastStage, 0.01, 0, 0.01, 0},
    {"fast-relay", "kind 2 fast stage, 0.1% drop + 0.1% flips", 2, LoadPath::kFastStage, 0.001, 0.001, 0.001,
     0.001},
    {"fast-drop05", "kind 2 fast stage, 0.5% drop", 2, LoadPath::kFastStage, 0.005, 0, 0.005, 0},
    {"k2-nofast", "kind 2 protocol (--no-fast), 0.2% drop to the board", 2, LoadPath::kProtocol, 0.002, 0, 0, 0},
};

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
  uint32_t romKb = 40;
  bool paced = false;
  bool strict = false;  // kind 9 on the strict board
  std::string trace;    // where each load's line transcript goes (one run to look at), else none
  int runs = 100;
  int jobs = 5;
  uint64_t firstSeed = 1;
  bool verbose = false;
  std::chrono::seconds bound = kEndBound;
};

// The ROM file of a kind, written once, and its bytes.
struct Rom {
  std::string path;
  uint32_t base = 0;
  std::vector<uint8_t> bytes;
};

Rom WriteRom(const std::filesystem::path& dir, int kind, uint32_t romBytes) {
  Rom rom;
  rom.base = FindTargetKind(kind)->flashBase;
  rom.path = (dir / ("k" + std::to_string(kind) + ".rom")).string();
  bench::WriteRomFile(rom.path, rom.base, romBytes);
  for (uint32_t i = 0; i < romBytes; ++i) rom.bytes.push_back(bench::RomByte(rom.base + i));
  return rom;
}

struct Job {
  bool clean = false;
  uint64_t seed = 0;
  WholeLoadRun run;
};

WholeLoadRun LoadOnce(const Config& config, const Case& c, const Rom& rom, const Job& job) {
  WholeLoadSetup setup;
  setup.kind = c.kind;
  setup.path = c.path;
  setup.strictBoard = config.strict;
  setup.paced = config.paced;
  setup.rom = rom.path;
  setup.romBase = rom.base;
  setup.romBytes = rom.bytes;
  setup.bound = config.bound;
  if (!job.clean) {
    setup.toBoard = {c.dropToBoard, c.flipsToBoard, 2 * job.seed};
    setup.toLoader = {c.dropToLoader, c.flipsToLoader, 2 * job.seed + 1};
  }
  std::mutex boardLogMu;
  std::vector<std::string> boardLog;
  if (!config.trace.empty()) {
    const std::string file = config.trace + "." + c.tag + "." + (job.clean ? "clean" : "") + std::to_string(job.seed);
    setup.recordLine = true;
    setup.boardLog = [&](const std::string& line) {
      std::lock_guard lk(boardLogMu);
      boardLog.push_back(line);
    };
    setup.afterLoad = [&, file](sim::SimulatedTarget& rig) {
      std::ofstream out(file);
      sim::WriteTranscript(out, rig.Transcript());
      rig.board().Stop();
      std::lock_guard lk(boardLogMu);
      std::ofstream log(file + ".board");
      for (const std::string& line : boardLog) log << line << "\n";
    };
  }
  return testing::RunWholeLoad(setup);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs one case; true when a load claimed a wrong flash verified or did not end.
bool RunCampaign(const Config& config, const Case& c, const Rom& rom) {
  // The clean twins go among the lossy loads, so both meet the same machine.
  std::vector<Job> jobs;
  const int clean = config.paced ? std::min(config.runs, kCleanTwins) : 0;
  const int every = clean ? std::max(1, config.runs / clean) : 0;
  for (int i = 0, twins = 0; i < config.runs; ++i) {
    if (twins < clean && i % every == 0) {
      jobs.push_back({true, uint64_t(twins), {}});
      ++twins;
    }
    jobs.push_back({false, config.firstSeed + uint64_t(i), {}});
  }

  std::atomic<size_t> next{0};
  std::mutex printMu;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int j = 0; j < config.jobs; ++j) {
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < jobs.size();) {
        Job& job = jobs[i];
        job.run = LoadOnce(config, c, rom, job);
        const WholeLoadRun& r = job.run;
        const bool wrong = r.ended && LoadCompleted(r.report.outcome) && !r.flashHoldsRom;
        if (config.verbose || wrong || !r.ended || (job.clean && !r.flashHoldsRom)) {
          std::lock_guard lk(printMu);
          std::printf("  %s %s %llu: %s%s, %u resends, flash %s, %.1f s%s%s [%s]\n", c.tag,
                      job.clean ? "clean" : "seed", (unsigned long long)job.seed,
                      r.ended ? OutcomeName(r.report.outcome) : "did not end",
                      testing::FalseSuccess(r) ? " (FALSE SUCCESS)" : wrong ? " (unproven)" : "", r.report.resends,
                      r.flashHoldsRom ? "holds the file" : "differs", r.seconds,
                      r.report.reason.empty() ? "" : ": ", r.report.reason.c_str(), r.report.flashState.c_str());
          std::fflush(stdout);
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  int correct = 0, failed = 0, unprovenWrong = 0, falseSuccess = 0, hung = 0;
  uint64_t resends = 0;
  // Every lossy load's time, and of those that got the file in (the cost of
  // the losses: a load that failed early is no cheaper for it).
  std::vector<double> lossySeconds, correctSeconds, cleanSeconds;
  std::vector<std::pair<std::string, int>> why;
  for (const Job& job : jobs) {
    const WholeLoadRun& r = job.run;
    if (job.clean) {
      if (r.ended && LoadCompleted(r.report.outcome) && r.flashHoldsRom) cleanSeconds.push_back(r.seconds);
      continue;
    }
    resends += r.report.resends;
    lossySeconds.push_back(r.seconds);
    if (!r.ended) {
      ++hung;
    } else if (LoadCompleted(r.report.outcome)) {
      if (r.flashHoldsRom) {
        ++correct;
        correctSeconds.push_back(r.seconds);
      } else if (testing::ClaimsVerified(r.report.flashState)) {
        ++falseSuccess;
      } else {
        ++unprovenWrong;  // it said "not verified"
      }
    } else {
      ++failed;
      const std::string name = OutcomeName(r.report.outcome);
      auto it = std::find_if(why.begin(), why.end(), [&](const auto& p) { return p.first == name; });
      if (it == why.end()) why.emplace_back(name, 1);
      else ++it->second;
    }
  }
  std::string failedText = std::to_string(failed);
  if (!why.empty()) {
    std::string detail;
    for (const auto& [name, n] : why) detail += (detail.empty() ? "" : ", ") + name + " " + std::to_string(n);
    failedText += " (" + detail + ")";
  }
  char ratio[64] = "-";
  if (config.paced) {
    if (cleanSeconds.empty()) std::snprintf(ratio, sizeof ratio, "no clean load completed");
    else if (correctSeconds.empty()) std::snprintf(ratio, sizeof ratio, "no lossy load completed");
    else std::snprintf(ratio, sizeof ratio, "%.2f (%.1f s / %.1f s)", Median(correctSeconds) / Median(cleanSeconds),
                       Median(correctSeconds), Median(cleanSeconds));
  }
  double meanSeconds = 0;
  for (const double s : lossySeconds) meanSeconds += s / double(lossySeconds.size());
  std::printf("| %s | %d | %d | %s | %d | %d | %d | %llu | %.1f s (%.1f s) | %s | %.0f s |\n", c.name, config.runs,
              correct, failedText.c_str(), unprovenWrong, falseSuccess, hung, (unsigned long long)resends,
              Median(lossySeconds), meanSeconds, ratio, wall);
  std::fflush(stdout);
  return falseSuccess + hung > 0;
}

bool Selected(const std::string& only, const char* tag) {
  if (only.empty()) return true;
  std::stringstream list(only);
  for (std::string t; std::getline(list, t, ',');) {
    if (t == tag) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Config config;
  std::string only;  // cases by their tags
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool value = i + 1 < argc;
    if (a == "--runs" && value) config.runs = std::atoi(argv[++i]);
    else if (a == "--rom-kb" && value) config.romKb = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--jobs" && value) config.jobs = std::atoi(argv[++i]);
    else if (a == "--first-seed" && value) config.firstSeed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--trace" && value) config.trace = argv[++i];
    else if (a == "--case" && value) only = argv[++i];
    else if (a == "--bound" && value) config.bound = std::chrono::seconds(std::atoi(argv[++i]));
    else if (a == "--paced") config.paced = true;
    else if (a == "--strict") config.strict = true;
    else if (a == "--verbose") config.verbose = true;
    else {
      std::fprintf(stderr,
                   "usage: vadra-fault-campaign [--runs N] [--rom-kb KB] [--jobs J] [--first-seed S] "
                   "[--case TAG[,TAG...]] [--paced] [--strict] [--bound SECONDS] [--verbose] [--trace FILE]\n");
      return 2;
    }
  }
  bool known = true;
  {
    std::stringstream list(only);
    for (std::string t; std::getline(list, t, ',');) {
      known = known && std::any_of(std::begin(kCases), std::end(kCases), [&](const Case& c) { return t == c.tag; });
    }
  }
  const uint32_t romBytes = config.romKb * 1024;
  const bool sizeFits = romBytes > 0 && romBytes <= sim::Board::FlashOf(2).size && romBytes <= sim::Board::FlashOf(9).size;
  if (!known || config.runs < 1 || config.jobs < 1 || config.bound.count() < 1 || !sizeFits) {
    std::fprintf(stderr, "vadra-fault-campaign: case, runs, jobs or ROM size out of range\n");
    return 2;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("vadra_fault_campaign_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const Rom k2 = WriteRom(dir, 2, romBytes), k9 = WriteRom(dir, 9, romBytes);

  std::printf("%u KB ROM file, %d run%s a case (seeds %llu..%llu), %d at a time, %s line%s\n\n", config.romKb,
              config.runs, config.runs == 1 ? "" : "s", (unsigned long long)config.firstSeed,
              (unsigned long long)(config.firstSeed + uint64_t(config.runs) - 1), config.jobs,
              config.paced ? "paced" : "unpaced", config.strict ? ", kind 9 on the strict board" : "");
  std::printf("| Case | Runs | Correct | Failed, said so | Unproven, flash differs | FALSE SUCCESSES | Did not end "
              "| Resends | Median (mean) load | Median lossy / clean | Wall |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  bool bad = false;
  for (const Case& c : kCases) {
    if (Selected(only, c.tag)) bad = RunCampaign(config, c, c.kind == 9 ? k9 : k2) || bad;
  }
  std::filesystem::remove_all(dir);
  return bad ? 1 : 0;
}
