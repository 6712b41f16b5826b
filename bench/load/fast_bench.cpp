// The protocol's path against fast mode, side by side in one run, on boards
// that run the loader's own monitor as 68000 code on the interpreter, with
// the flash chip's program and erase times and a paced line. Whole runs:
// from the connect to the flash verified.
//
//   vadra-bench-fast [--kb N] [--cases random,program,flat]
//
// Cases (N defaults to 512 for random, 256 for the others):
// - random:  kind 2, N KB of random bytes from 0x400000;
// - program: kind 2, the first N KB of the .text of the m68k C library
//            (libc6-m68k-cross) as S3 records at 0x400000, written by
//            m68k-linux-gnu-objcopy and srec_cat. Beside the two loads of a
//            fresh board run two reloads: a board whose flash holds the file
//            but for 200 bytes in one sector, and one that holds it all;
// - flat:    kind 8 (the flat path), a half-full image: N KB of that code
//            followed by N KB of 0xFF.
//
// The loads of a case run at once, each on its own board and line. The wire
// limit is the time the loader's own bytes take at the formats they were
// sent in (fast mode is full duplex: the answers travel beside them); for the
// protocol's path it also counts the answers and the 10 ms pause before each
// frame, which its stop-and-wait cannot overlap. CPU is the loader thread's.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_measure.h"
#include "simulated_choice.h"
#include "vadra/load/flash_program.h"
#include "vadra/load/flash_verify.h"
#include "vadra/load/monitor_download.h"
#include "vadra/rom/rom_check.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/link/stop.h"
#include "vadra/sim/simulated_target.h"
#include "vadra/protocol/connect.h"
#include "vadra/app/load_choice.h"

namespace {

using namespace vadra;
namespace fs = std::filesystem;

using bench::CharacterSeconds;
using bench::ThreadCpuSeconds;

// The stages of a whole run, in seconds.
struct StageTimes {
  double connect = 0, download = 0, erase = 0, program = 0, verify = 0;
};

struct Run {
  std::string name;
  bool fast = false;
  std::string failure;
  double wall = 0, cpu = 0;
  StageTimes stages;
  double loaderWire = 0;   // the loader's bytes alone
  double lineWire = 0;     // both sides, plus the pause before each protocol frame
  uint64_t loaderBytes = 0;
  uint64_t overruns = 0;
  uint32_t chipErases = 0, sectorErases = 0;
  bool flashEqual = false;
  int rate = 0;
};

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Writes `bin` as S3 records from `base` with srec_cat.
bool ToSrec(const fs::path& bin, uint32_t base, const fs::path& srec) {
  char offset[32];
  std::snprintf(offset, sizeof offset, "0x%X", base);
  return Shell("srec_cat '" + bin.string() + "' -binary -offset " + offset + " -o '" + srec.string() +
               "' -motorola -address-length=4 -output-block-size=32 >/dev/null");
}

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One whole load of `romPath` on a fresh board whose flash holds `before`
// from `base` (nothing: erased).
Run LoadOnce(const std::string& name, int kind, bool fast, const std::string& romPath,
             const std::vector<uint8_t>& bytes, uint32_t base, const std::vector<uint8_t>& before = {}) {
  Run run;
  run.name = name;
  run.fast = fast;
  sim::SimulatedTargetOptions options;
  options.board.kind = kind;
  options.board.monitor = sim::MonitorModel::Executed;
  options.pacing = true;
  sim::SimulatedTarget target(options);
  if (!before.empty() && !target.board().Poke(base, before)) {
    run.failure = "cannot fill the board's flash";
    return run;
  }

  LoadChoice choice = vadra::testing::SimulatedChoice(kind, target);
  choice.fast = fast;
  StopRequest stop;
  LoadPass session(LinkSettingsOf(choice), stop, LoadOptionsOf(choice));
  const RomCheck check = CheckRomFile(romPath.c_str(), session.board.row.romPath);
  if (!check.ok) {
    run.failure = "ROM check: " + FormatRomCheckError(check);
    return run;
  }
  const double cpu0 = ThreadCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  auto mark = t0;
  // Runs one stage and takes its time; false when it failed (its reason in run.failure).
  const auto stage = [&](double& seconds, const auto& step) {
    run.failure = step();
    const auto now = std::chrono::steady_clock::now();
    seconds = std::chrono::duration<double>(now - mark).count();
    mark = now;
    return run.failure.empty();
  };
  session.programmingFollows = true;
  (void)(stage(run.stages.connect,
               [&]() -> std::string {
                 const ConnectResult c = ConnectTarget(session.board);
                 return c == Found::kBootFirmware ? "" : "connect: " + c.reason();
               }) &&
         stage(run.stages.download,
               [&]() -> std::string {
                 const DownloadResult d = DownloadMonitor(session);
                 return d == Downloaded::kStarted ? "" : "download: " + d.reason();
               }) &&
         stage(run.stages.erase,
               [&]() -> std::string {
                 const EraseResult e = EraseFlash(session);
                 run.rate = session.board.link ? session.board.link->settings.baudRate : 0;  // programming's rate
                 return e.ok() ? "" : "erase: " + e.reason();
               }) &&
         stage(run.stages.program,
               [&]() -> std::string {
                 const ProgramResult p = ProgramRomFile(session, check.image);
                 return p.ok() ? "" : "program: " + p.reason();
               }) &&
         stage(run.stages.verify, [&]() -> std::string {
           const VerifyResult v = VerifyFlash(session, check.image);
           return v == Verified::kMatches ? "" : "verify: " + v.reason();
         }));
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  run.cpu = ThreadCpuSeconds() - cpu0;

  for (const sim::LineEvent& e : target.Transcript()) {
    if (e.kind != sim::LineEvent::Kind::Sent || e.lostInBreak) continue;
    const double wire = double(e.bytes.size()) * CharacterSeconds(e.format);
    run.lineWire += wire;
    if (e.side != sim::LineSide::Loader) continue;
    run.loaderWire += wire;
    run.loaderBytes += e.bytes.size();
    if (!fast && e.bytes.size() >= 6 && e.bytes[0] == 0x02 && e.bytes[1] == 0x00) run.lineWire += 0.010;
  }
  run.overruns = target.State().duartOverruns;
  run.chipErases = target.State().erases;
  run.sectorErases = target.State().sectorErases;
  std::vector<uint8_t> flash;
  run.flashEqual = target.board().Peek(base, bytes.size(), flash) && flash == bytes;
  return run;
}

struct Case {
  std::string name;
  int kind;
  uint32_t kb;
};

void Print(const Run& r, double protocolWall) {
  std::printf("  %-16s %8.2f s", r.name.c_str(), r.wall);
  if (r.fast && protocolWall > 0) std::printf(" (%.3f x)", r.wall / protocolWall);
  else std::printf("          ");
  std::printf(
      "  connect %5.2f  download %5.2f  erase %5.2f  program %6.2f  verify %5.2f  rate %5d  loader bytes %8llu"
      "  loader wire %7.2f s  line wire %7.2f s  CPU %.2f s (%.2f%%)  erases %u chip %u sector  overruns %llu"
      "  flash %s%s%s\n",
      r.stages.connect, r.stages.download, r.stages.erase, r.stages.program, r.stages.verify, r.rate,
      static_cast<unsigned long long>(r.loaderBytes), r.loaderWire, r.lineWire, r.cpu,
      r.wall > 0 ? 100.0 * r.cpu / r.wall : 0.0, r.chipErases, r.sectorErases,
      static_cast<unsigned long long>(r.overruns), r.flashEqual ? "equal" : "DIFFERS",
      r.failure.empty() ? "" : "  FAILED: ", r.failure.c_str());
}

bool WriteBin(const fs::path& p, const std::vector<uint8_t>& data) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return bool(out);
}

int RunCase(const Case& c, const fs::path& work) {
  const uint32_t base = 0x400000;
  const uint32_t size = c.kb * 1024;
  const fs::path bin = work / (c.name + ".bin");
  const fs::path rom = work / (c.name + ".srec");
  std::vector<uint8_t> data;
  if (c.name == "random") {
    std::mt19937 rng(1);
    data.resize(size);
    for (auto& b : data) b = uint8_t(rng());
  } else {
    const fs::path text = work / "libc.text";
    if (!Shell("m68k-linux-gnu-objcopy -O binary --only-section=.text /usr/m68k-linux-gnu/lib/libc.so.6 '" +
               text.string() + "'")) {
      std::printf("%s: no m68k C library to take program bytes from (libc6-m68k-cross)\n", c.name.c_str());
      return 1;
    }
    data = ReadAll(text);
    if (data.size() < size) {
      std::printf("%s: the library's text is shorter than %u KB\n", c.name.c_str(), c.kb);
      return 1;
    }
    data.resize(size);
    if (c.name == "flat") data.resize(2 * size, 0xFF);  // half full: the code, then as much erased
  }
  if (!WriteBin(bin, data) || !ToSrec(bin, base, rom)) {
    std::printf("%s: srec_cat failed\n", c.name.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = ReadAll(bin);

  std::vector<Run> runs(c.name == "program" ? 4 : 2);
  std::vector<std::thread> loads;
  loads.emplace_back([&] { runs[0] = LoadOnce("protocol", c.kind, false, rom.string(), bytes, base); });
  loads.emplace_back([&] { runs[1] = LoadOnce("fast", c.kind, true, rom.string(), bytes, base); });
  if (runs.size() == 4) {
    // The board holds an earlier build: 200 bytes differ in one sector.
    std::vector<uint8_t> earlier = bytes;
    const size_t changed = bytes.size() / 2 + 0x1000;
    for (size_t i = 0; i < 200; ++i) earlier[changed + i] ^= 0x5A;
    loads.emplace_back([&, earlier] {
      runs[2] = LoadOnce("reload, 200 B", c.kind, true, rom.string(), bytes, base, earlier);
    });
    loads.emplace_back([&] { runs[3] = LoadOnce("reload, same", c.kind, true, rom.string(), bytes, base, bytes); });
  }
  for (std::thread& t : loads) t.join();

  std::printf("%s: kind %d, %zu KB\n", c.name.c_str(), c.kind, bytes.size() / 1024);
  bool ok = true;
  for (const Run& r : runs) {
    Print(r, runs[0].wall);
    ok = ok && r.failure.empty() && r.flashEqual && r.overruns == 0 && (!r.fast || r.chipErases == 0);
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t kb = 0;
  std::string names = "random,program,flat";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--kb" && i + 1 < argc) {
      kb = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--cases" && i + 1 < argc) {
      names = argv[++i];
    } else {
      std::fprintf(stderr, "usage: vadra-bench-fast [--kb N] [--cases random,program,flat]\n");
      return 2;
    }
  }
  const fs::path work = fs::temp_directory_path() / ("vadra_bench_fast_" + std::to_string(::getpid()));
  fs::create_directories(work);
  std::vector<Case> cases;
  std::stringstream in(names);
  std::string name;
  while (std::getline(in, name, ',')) {
    if (name == "random") cases.push_back({name, 2, kb ? kb : 512});
    else if (name == "program") cases.push_back({name, 2, kb ? kb : 256});
    else if (name == "flat") cases.push_back({name, 8, kb ? kb : 256});
    else {
      std::fprintf(stderr, "unknown case %s\n", name.c_str());
      return 2;
    }
  }
  // The cases run one after another; each one's two loads side by side.
  int failed = 0;
  for (const Case& c : cases) failed += RunCase(c, work);
  fs::remove_all(work);
  return failed ? 1 : 0;
}
