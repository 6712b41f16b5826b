// Whole loads on the protocol's path (no fast mode), a clean line against one
// that drops characters to the running monitor, side by side over N seeds on
// paced lines: the medians and their ratio. Kinds 1 to 8 run our own monitor
// as 68000 code on the interpreter; --strict gives the board its own monitor
// on a board that answers only what it promises (kinds 9 and 10 always have
// their own).
//
//   vadra-bench-protocol-loss [--kind K] [--kb N] [--drop RATE] [--seeds N] [--strict]
//
// The faults begin once the monitor runs (after its download), to the board
// only, seed s for run s. A load counts when it ends with the file's bytes in
// the flash; one that says it succeeded over a flash that differs is a false
// success, and the bench fails on any.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench_rom.h"
#include "simulated_choice.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/link/stop.h"
#include "vadra/load/flash_program.h"
#include "vadra/load/flash_verify.h"
#include "vadra/load/monitor_download.h"
#include "vadra/protocol/connect.h"
#include "vadra/rom/rom_check.h"
#include "vadra/sim/simulated_target.h"

namespace {

using namespace vadra;
namespace fs = std::filesystem;

struct Config {
  int kind = 2;
  uint32_t kb = 40;
  double drop = 0.002;
  int seeds = 5;
  bool strict = false;
  std::string rom;
};

struct Run {
  double seconds = 0;
  std::string failure;
  bool flashEqual = false;
  uint32_t resends = 0;
};

Run LoadOnce(const Config& config, double drop, uint64_t seed) {
  Run run;
  sim::SimulatedTargetOptions options;
  options.board.kind = config.kind;
  options.board.seed = uint32_t(seed);
  options.pacing = true;
  if (config.kind <= 8 && !config.strict) options.board.monitor = sim::MonitorModel::Executed;
  if (config.strict) options.board.monitorStrictness = sim::MonitorStrictness::Strict;
  sim::SimulatedTarget target(options);
  target.line().SetRecording(false);

  LoadChoice choice = vadra::testing::SimulatedChoice(config.kind, target);
  choice.fast = false;
  if (config.strict && config.kind <= 8) {
    choice.monitorImage = std::make_shared<const std::string>(FindTargetKind(config.kind)->monitor->text);
  }
  StopRequest stop;
  LoadPass session(LinkSettingsOf(choice), stop, LoadOptionsOf(choice));
  const RomCheck check = CheckRomFile(config.rom.c_str(), session.board.row.romPath);
  if (!check.ok) {
    run.failure = "ROM check: " + FormatRomCheckError(check);
    return run;
  }
  session.programmingFollows = true;
  const auto t0 = std::chrono::steady_clock::now();
  const ConnectResult c = ConnectTarget(session.board);
  if (c != Found::kBootFirmware) run.failure = "connect: " + c.reason();
  if (run.failure.empty()) {
    const DownloadResult d = DownloadMonitor(session);
    if (d != Downloaded::kStarted) run.failure = "download: " + d.reason();
  }
  if (run.failure.empty() && drop > 0) target.line().SetFaults(sim::Direction::LoaderToBoard, {drop, 0, seed});
  if (run.failure.empty()) {
    const EraseResult e = EraseFlash(session);
    if (!e.ok()) run.failure = "erase: " + e.reason();
  }
  if (run.failure.empty()) {
    const ProgramResult p = ProgramRomFile(session, check.image);
    if (!p.ok()) run.failure = "program: " + p.reason();
  }
  bool proven = false;
  if (run.failure.empty()) {
    const VerifyResult v = VerifyFlash(session, check.image);
    proven = v == Verified::kMatches;
    if (!v.ok()) run.failure = "verify: " + v.reason();
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  run.resends = session.resends;
  const uint32_t base = FindTargetKind(config.kind)->flashBase;
  std::vector<uint8_t> flash;
  run.flashEqual = target.board().Peek(base, config.kb * 1024, flash);
  for (uint32_t i = 0; run.flashEqual && i < config.kb * 1024; ++i) run.flashEqual = flash[i] == bench::RomByte(base + i);
  if (proven && !run.flashEqual) run.failure = "FALSE SUCCESS: verified over a flash that differs";
  return run;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  Config config;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool value = i + 1 < argc;
    if (a == "--kind" && value) config.kind = std::atoi(argv[++i]);
    else if (a == "--kb" && value) config.kb = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--drop" && value) config.drop = std::strtod(argv[++i], nullptr);
    else if (a == "--seeds" && value) config.seeds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--strict") config.strict = true;
    else {
      std::fprintf(stderr,
                   "usage: vadra-bench-protocol-loss [--kind K] [--kb N] [--drop RATE] [--seeds N] [--strict]\n");
      return 2;
    }
  }
  const TargetKindRow* row = FindTargetKind(config.kind);
  if (row == nullptr) {
    std::fprintf(stderr, "no kind %d\n", config.kind);
    return 2;
  }
  const fs::path rom = fs::temp_directory_path() / ("vadra_bench_loss_" + std::to_string(::getpid()) + ".rom");
  config.rom = rom.string();
  bench::WriteRomFile(config.rom, row->flashBase, config.kb * 1024);

  // Each seed's clean and lossy load side by side, every load on its own
  // board and line.
  std::vector<Run> clean(size_t(config.seeds)), lossy(size_t(config.seeds));
  std::vector<std::thread> loads;
  for (int s = 0; s < config.seeds; ++s) {
    loads.emplace_back([&, s] { clean[size_t(s)] = LoadOnce(config, 0, uint64_t(s + 1)); });
    loads.emplace_back([&, s] { lossy[size_t(s)] = LoadOnce(config, config.drop, uint64_t(s + 1)); });
  }
  for (std::thread& t : loads) t.join();
  fs::remove(rom);

  std::printf("kind %d%s, %u KB, protocol path, %.2f%% drop to the running monitor, %d seeds\n", config.kind,
              config.strict ? " (the board's own monitor, strict board)" : "", config.kb, 100 * config.drop,
              config.seeds);
  std::vector<double> cleanTimes, lossyTimes;
  int bad = 0;
  for (int s = 0; s < config.seeds; ++s) {
    const Run& c = clean[size_t(s)];
    const Run& l = lossy[size_t(s)];
    std::printf("  seed %2d  clean %7.2f s%s%s   lossy %7.2f s, %4u resends, flash %s%s%s\n", s + 1, c.seconds,
                c.failure.empty() ? "" : " FAILED: ", c.failure.c_str(), l.seconds, l.resends,
                l.flashEqual ? "equal" : "DIFFERS", l.failure.empty() ? "" : "  FAILED: ", l.failure.c_str());
    if (c.failure.empty()) cleanTimes.push_back(c.seconds);
    if (l.failure.empty()) lossyTimes.push_back(l.seconds);
    if (l.failure.rfind("FALSE", 0) == 0 || c.failure.rfind("FALSE", 0) == 0) ++bad;
  }
  const double mc = Median(cleanTimes), ml = Median(lossyTimes);
  std::printf("median clean %.2f s (%zu ended well), lossy %.2f s (%zu ended well): %.2f x\n", mc, cleanTimes.size(),
              ml, lossyTimes.size(), mc > 0 ? ml / mc : 0.0);
  return bad != 0 ? 1 : 0;
}
