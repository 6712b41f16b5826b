// The protocol's path against fast mode, side by side in one run, on boards
// that run the loader's own monitor as 68000 code on the interpreter, with
// the flash chip's program and erase times and a paced line.
//
//   vadra-bench-fast [--kb N] [--cases random,program,flat]
//
// Cases (N defaults to 512 for random, 256 for the others):
// - random:  kind 2, N KB of random bytes from 0x400000;
// - program: kind 2, the first N KB of the .text of the m68k C library
//            (libc6-m68k-cross) as S3 records at 0x400000, written by
//            m68k-linux-gnu-objcopy and srec_cat;
// - flat:    kind 8 (the flat path) with the same image.
//
// Each case runs its two loads at once, each on its own board and line. The
// time is the erase, programming and verify stages (the connect and the
// monitor download are the same on both paths and left out). The wire limit
// is the time the loader's own bytes take at the formats they were sent in
// (full duplex: the answers travel beside them); for the protocol's path it
// also counts the answers and the 10 ms pause before each frame, which its
// stop-and-wait cannot overlap. CPU is the loader thread's.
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

struct Run {
  bool fast = false;
  std::string failure;
  double wall = 0, cpu = 0;
  double loaderWire = 0;   // the loader's bytes alone
  double lineWire = 0;     // both sides, plus the pause before each protocol frame
  uint64_t loaderBytes = 0;
  uint64_t overruns = 0;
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

Run LoadOnce(int kind, bool fast, const std::string& romPath, const std::vector<uint8_t>& bytes, uint32_t base) {
  Run run;
  run.fast = fast;
  sim::SimulatedTargetOptions options;
  options.board.kind = kind;
  options.board.monitor = sim::MonitorModel::Executed;
  options.pacing = true;
  sim::SimulatedTarget target(options);

  LoadChoice choice = vadra::testing::SimulatedChoice(kind, target);
  choice.fast = fast;
  StopRequest stop;
  LoadPass session(LinkSettingsOf(choice), stop, LoadOptionsOf(choice));
  const RomCheck check = CheckRomFile(romPath.c_str(), session.board.row.romPath);
  if (!check.ok) {
    run.failure = "ROM check: " + FormatRomCheckError(check);
    return run;
  }
  if (const ConnectResult c = ConnectTarget(session.board); !(c == Found::kBootFirmware)) {
    run.failure = "connect: " + c.reason();
    return run;
  }
  if (const DownloadResult d = DownloadMonitor(session); !(d == Downloaded::kStarted)) {
    run.failure = "download: " + d.reason();
    return run;
  }
  target.line().ClearTranscript();
  session.programmingFollows = true;
  const double cpu0 = ThreadCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  const EraseResult erased = EraseFlash(session);
  run.rate = session.board.link ? session.board.link->settings.baudRate : 0;  // the rate programming runs at
  if (!erased.ok()) {
    run.failure = "erase: " + erased.reason();
  } else if (const ProgramResult p = ProgramRomFile(session, check.image); !p.ok()) {
    run.failure = "program: " + p.reason();
  } else if (const VerifyResult v = VerifyFlash(session, check.image); !(v == Verified::kMatches)) {
    run.failure = "verify: " + v.reason();
  }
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
  std::vector<uint8_t> flash;
  run.flashEqual = target.board().Peek(base, bytes.size(), flash) && flash == bytes;
  return run;
}

struct Case {
  std::string name;
  int kind;
  uint32_t kb;
};

int RunCase(const Case& c, const fs::path& work) {
  const uint32_t base = 0x400000;
  const uint32_t size = c.kb * 1024;
  const fs::path bin = work / (c.name + ".bin");
  const fs::path rom = work / (c.name + ".srec");
  if (c.name == "random") {
    std::mt19937 rng(1);
    std::vector<uint8_t> data(size);
    for (auto& b : data) b = uint8_t(rng());
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(size));
  } else {
    const fs::path text = work / "libc.text";
    if (!Shell("m68k-linux-gnu-objcopy -O binary --only-section=.text /usr/m68k-linux-gnu/lib/libc.so.6 '" +
               text.string() + "'")) {
      std::printf("%s: no m68k C library to take program bytes from (libc6-m68k-cross)\n", c.name.c_str());
      return 1;
    }
    std::vector<uint8_t> all = ReadAll(text);
    if (all.size() < size) {
      std::printf("%s: the library's text is shorter than %u KB\n", c.name.c_str(), c.kb);
      return 1;
    }
    all.resize(size);
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(all.data()), std::streamsize(size));
  }
  if (!ToSrec(bin, base, rom)) {
    std::printf("%s: srec_cat failed\n", c.name.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = ReadAll(bin);

  Run protocol, fast;
  std::thread a([&] { protocol = LoadOnce(c.kind, false, rom.string(), bytes, base); });
  std::thread b([&] { fast = LoadOnce(c.kind, true, rom.string(), bytes, base); });
  a.join();
  b.join();

  std::printf("%s: kind %d, %u KB\n", c.name.c_str(), c.kind, c.kb);
  for (const Run* r : {&protocol, &fast}) {
    std::printf(
        "  %-8s %8.2f s  rate %5d  loader bytes %8llu  loader wire %8.2f s  line wire %8.2f s  "
        "CPU %.2f s (%.2f%%)  overruns %llu  flash %s%s%s\n",
        r->fast ? "fast" : "protocol", r->wall, r->rate, static_cast<unsigned long long>(r->loaderBytes), r->loaderWire,
        r->lineWire, r->cpu, r->wall > 0 ? 100.0 * r->cpu / r->wall : 0.0,
        static_cast<unsigned long long>(r->overruns), r->flashEqual ? "equal" : "DIFFERS",
        r->failure.empty() ? "" : "  FAILED: ", r->failure.c_str());
  }
  if (protocol.wall > 0) std::printf("  fast / protocol = %.3f\n", fast.wall / protocol.wall);
  std::fflush(stdout);
  const bool ok = protocol.failure.empty() && fast.failure.empty() && protocol.flashEqual && fast.flashEqual &&
                  fast.overruns == 0;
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
