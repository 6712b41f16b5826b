// Whole fast loads of program code on a paced line that loses characters,
// against the same load on a clean line: what the line's faults cost, and
// whether the load still ends with the file proven.
//
//   vadra-bench-fast-loss [--kb N] [--seeds N] [--jobs J] [--drop R] [--flip R]
//                         [--from-stage] [--first-seed S] [--lossy-only] [--verbose]
//
// Kind 2 through our monitor's fast stage, the first N KB (default 40) of
// the .text of the m68k C library, each load through the load controller on
// its own board (the monitor run as 68000 code) and line. Seed s faults the
// characters to the board with 2s and those to the loader with 2s+1, from
// the connect on (--from-stage: from the fast stage's rate change on, which
// leaves the download's faults out). Prints each load's time and the
// medians of the lossy loads over the clean ones; a load that completes
// with a flash other than the file is a false success. --lossy-only leaves
// the clean loads out (a campaign of seeds).
#include <unistd.h>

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

#include "vadra/app/interface_loop.h"
#include "vadra/app/load_controller.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/sim/simulated_target.h"

namespace {

using namespace vadra;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class BenchView : public LoaderView {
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
    if (on) loop.ArmTimer(20ms, [this] { controller->Tick(); });
    else loop.DisarmTimer();
  }
  void ShowFatalError() override {}
  void CloseProgram() override { loop.Quit(); }
  void LoadEnded(const LoadReport& r) override {
    ended = true;
    report = r;
    loop.Quit();
  }
};

constexpr std::chrono::seconds kEndBound{900};
constexpr int kKind = 2;

struct Faults {
  double drop = 0, flip = 0;
  bool fromStage = false;
};

struct Run {
  bool ended = false, holds = false;
  LoadReport report;
  double seconds = 0;
};

Run LoadOnce(const std::string& rom, const std::vector<uint8_t>& bytes, const Faults& f, uint64_t seed) {
  sim::SimulatedTargetOptions options;
  options.board.kind = kKind;
  options.board.seed = uint32_t(seed);
  options.board.monitor = sim::MonitorModel::Executed;
  options.pacing = true;
  sim::SimulatedTarget rig(options);
  rig.line().SetRecording(false);
  const sim::LineFaults toBoard{f.drop, f.flip, 2 * seed}, toLoader{f.drop, f.flip, 2 * seed + 1};
  // The loader's first stream frame after the stage's hello is its rate
  // change (B), written whole: the faults begin right after it.
  std::atomic<bool> helloSeen{false};
  if (f.fromStage) {
    rig.line().SetObserver([&](const sim::LineEvent& e) {
      if (e.kind == sim::LineEvent::Kind::Sent && e.side == sim::LineSide::Loader && e.bytes.size() == 10 &&
          e.bytes[0] == 0x01 && e.bytes[2] == 'B') {
        helloSeen = true;
      }
    });
  } else {
    rig.line().SetFaults(sim::Direction::LoaderToBoard, toBoard);
    rig.line().SetFaults(sim::Direction::BoardToLoader, toLoader);
  }

  LoadChoice choice;
  choice.kind = int16_t(kKind);
  choice.monitorBaud = FindTargetKind(kKind)->monitorBaudSetting;
  choice.driverFactory = rig.DriverFactory();
  choice.simulatedBoard = true;
  Run run;
  BenchView view;
  std::atomic<bool> stop{false};
  std::thread faulter;
  if (f.fromStage) {
    // The observer runs under the line's lock: the faults are set from here.
    faulter = std::thread([&] {
      while (!stop && !helloSeen) std::this_thread::sleep_for(1ms);
      rig.line().SetFaults(sim::Direction::LoaderToBoard, toBoard);
      rig.line().SetFaults(sim::Direction::BoardToLoader, toLoader);
    });
  }
  const auto t0 = std::chrono::steady_clock::now();
  {
    LoadController controller(view, choice);
    view.controller = &controller;
    controller.SetRomFileChoice(rom);
    controller.Start();
    view.loop.Run(kEndBound);
    controller.Shutdown(5s);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  stop = true;
  if (faulter.joinable()) faulter.join();
  rig.line().SetObserver({});
  run.ended = view.ended;
  run.report = view.report;
  std::vector<uint8_t> flash;
  run.holds = rig.board().Peek(FindTargetKind(kKind)->flashBase, bytes.size(), flash) && flash == bytes;
  return run;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

int main(int argc, char** argv) {
  uint32_t kb = 40;
  int seeds = 5, jobs = 5;
  uint64_t firstSeed = 1;
  Faults faults{0.001, 0, false};
  bool verbose = false, lossyOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool value = i + 1 < argc;
    if (a == "--kb" && value) kb = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--seeds" && value) seeds = std::atoi(argv[++i]);
    else if (a == "--jobs" && value) jobs = std::atoi(argv[++i]);
    else if (a == "--drop" && value) faults.drop = std::atof(argv[++i]);
    else if (a == "--flip" && value) faults.flip = std::atof(argv[++i]);
    else if (a == "--first-seed" && value) firstSeed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--from-stage") faults.fromStage = true;
    else if (a == "--verbose") verbose = true;
    else if (a == "--lossy-only") lossyOnly = true;
    else {
      std::fprintf(stderr,
                   "usage: vadra-bench-fast-loss [--kb N] [--seeds N] [--jobs J] [--drop R] [--flip R] "
                   "[--from-stage] [--first-seed S] [--lossy-only] [--verbose]\n");
      return 2;
    }
  }
  if (kb == 0 || seeds < 1 || jobs < 1) return 2;
  const fs::path work = fs::temp_directory_path() / ("vadra_bench_fast_loss_" + std::to_string(::getpid()));
  fs::create_directories(work);
  const fs::path text = work / "libc.text", bin = work / "program.bin", rom = work / "program.srec";
  if (!Shell("m68k-linux-gnu-objcopy -O binary --only-section=.text /usr/m68k-linux-gnu/lib/libc.so.6 '" +
             text.string() + "'")) {
    std::printf("no m68k C library to take program bytes from (libc6-m68k-cross)\n");
    return 1;
  }
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(text, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (bytes.size() < kb * 1024) return 1;
  bytes.resize(kb * 1024);
  {
    std::ofstream out(bin, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  char offset[32];
  std::snprintf(offset, sizeof offset, "0x%X", FindTargetKind(kKind)->flashBase);
  if (!Shell("srec_cat '" + bin.string() + "' -binary -offset " + offset + " -o '" + rom.string() +
             "' -motorola -address-length=4 -output-block-size=32 >/dev/null")) {
    std::printf("srec_cat failed\n");
    return 1;
  }

  // Clean and lossy loads of each seed, all through one pool of workers.
  const size_t n = size_t(seeds);
  std::vector<Run> clean(n), lossy(n);
  std::atomic<size_t> next{0};
  std::mutex printMu;
  std::vector<std::thread> workers;
  for (int j = 0; j < jobs; ++j) {
    workers.emplace_back([&] {
      for (size_t k; (k = next++) < 2 * n;) {
        const size_t i = k / 2;
        const bool faulty = k % 2 == 1;
        if (lossyOnly && !faulty) continue;
        Run& r = faulty ? lossy[i] : clean[i];
        r = LoadOnce(rom.string(), bytes, faulty ? faults : Faults{}, firstSeed + i);
        if (verbose) {
          std::lock_guard lk(printMu);
          std::printf("  seed %llu %s: %s %.2f s (program %.2f, verify %.2f), %u resends, flash %s%s%s\n",
                      (unsigned long long)(firstSeed + i), faulty ? "lossy" : "clean",
                      r.ended ? (LoadCompleted(r.report.outcome) ? "completed" : "failed") : "did not end", r.seconds,
                      r.report.seconds.program, r.report.seconds.verify, r.report.resends,
                      r.holds ? "holds the file" : "differs", r.report.reason.empty() ? "" : ": ",
                      r.report.reason.c_str());
          std::fflush(stdout);
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  fs::remove_all(work);

  int correct = 0, failed = 0, falseSuccess = 0;
  std::vector<double> cleanTimes, lossyTimes, cleanProgram, lossyProgram;
  for (size_t i = 0; i < n; ++i) {
    const Run& l = lossy[i];
    const bool completed = l.ended && LoadCompleted(l.report.outcome);
    if (completed && l.holds) ++correct;
    else if (completed) ++falseSuccess;
    else ++failed;
    if (completed && l.holds) {
      lossyTimes.push_back(l.seconds);
      lossyProgram.push_back(l.report.seconds.program + l.report.seconds.verify);
    }
    if (clean[i].holds) {
      cleanTimes.push_back(clean[i].seconds);
      cleanProgram.push_back(clean[i].report.seconds.program + clean[i].report.seconds.verify);
    }
  }
  const double c = Median(cleanTimes), l = Median(lossyTimes);
  const double cp = Median(cleanProgram), lp = Median(lossyProgram);
  std::printf("kind %d, %u KB of program code, drop %.4f flip %.4f each way%s, %d seeds from %llu\n", kKind, kb,
              faults.drop, faults.flip, faults.fromStage ? " (from the fast stage's rate change on)" : "", seeds,
              (unsigned long long)firstSeed);
  std::printf("  lossy: %d correct, %d failed, %d FALSE SUCCESSES\n", correct, failed, falseSuccess);
  std::printf("  median whole load: clean %.2f s, lossy %.2f s (%.3f x)\n", c, l, c > 0 ? l / c : 0.0);
  std::printf("  median programming and verify: clean %.2f s, lossy %.2f s (%.3f x)\n", cp, lp, cp > 0 ? lp / cp : 0.0);
  return falseSuccess ? 1 : 0;
}
