// The board hardware under the interpreter, in figures (nothing is asserted):
//   1. a DUART polling loop with no input, run flat out: simulated cycles and
//      instructions per host second;
//   2. the host CPU share of an idle board kept level with the wall clock for
//      about 2 s, its processor polling the DUART or waiting in STOP;
//   3. flash word programs with DQ7 data polling, per simulated second.
// CPU time is the process's user + system time from getrusage.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "program_machine.h"

namespace {

using namespace vadra::sim;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kParam = ProgramMachine::kParam;

// The board's processor slice: it runs up to 2 ms of simulated time past the
// wall clock and then sleeps that off on the line.
constexpr auto kSlice = std::chrono::milliseconds(2);

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The test programs' board; channel A on a virtual line nobody sends on.
struct Rig : ProgramMachine {
  bool Load(const char* name) {
    const std::string path = std::string(VADRA_HW_BENCH_PROGRAMS) + "/" + name + ".bin";
    if (ProgramMachine::Load(path)) return true;
    std::fprintf(stderr, "hw_bench: cannot read %s\n", path.c_str());
    return false;
  }

  // One slice; false (with the reason printed) when the program ran wild.
  bool Run(uint64_t cycles) {
    const Processor::Outcome out = cpu.Run(cycles, {});
    if (out.kind == Processor::Outcome::Kind::Fault || out.kind == Processor::Outcome::Kind::BusError) {
      std::fprintf(stderr, "hw_bench: the program ran wild at 0x%06X: %s\n", out.pc, out.reason.c_str());
      return false;
    }
    return true;
  }
};

bool PollingSpeed() {
  Rig r;
  if (!r.Load("poll")) return false;
  const uint64_t slice = r.time.FromMicros(std::chrono::microseconds(kSlice).count());
  if (!r.Run(r.time.FromMillis(20))) return false;  // set-up, and warm caches
  const uint64_t cycles0 = r.cpu.Cycles(), instructions0 = r.cpu.cpu().Instructions();
  const double cpu0 = CpuSeconds();
  const auto t0 = Clock::now();
  double seconds = 0;
  while (seconds < 1.0) {
    for (int i = 0; i < 50; ++i)
      if (!r.Run(slice)) return false;
    seconds = Since(t0);
  }
  const double cpu = CpuSeconds() - cpu0;
  const double cycles = static_cast<double>(r.cpu.Cycles() - cycles0);
  const double instructions = static_cast<double>(r.cpu.cpu().Instructions() - instructions0);
  std::printf("DUART polling loop, flat out: %.0f M cycles/s, %.1f M instructions/s, %.1fx the %u MHz part"
              " (%.2f s wall, %.2f s cpu)\n",
              cycles / seconds / 1e6, instructions / seconds / 1e6, cycles / seconds / SimTime::kNominalHz,
              SimTime::kNominalHz / 1000000, seconds, cpu);
  return true;
}

// The board's pacing: run to one slice past the wall clock, then sleep on the
// line while simulated time is ahead; far behind, give up the debt.
bool RealTimeShare(const char* program, const char* what) {
  Rig r;
  if (!r.Load(program)) return false;
  const SimTime& time = r.time;
  const uint64_t slice = time.FromMicros(std::chrono::microseconds(kSlice).count());
  const uint64_t maxLag = time.FromMillis(100);
  uint64_t cycleBase = time.cycles, givenUp = 0;
  const auto wallBase = Clock::now();
  const double cpu0 = CpuSeconds();
  unsigned sleeps = 0;
  while (Since(wallBase) < 2.0) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - wallBase);
    const uint64_t due = cycleBase + time.FromMicros(static_cast<uint64_t>(elapsed.count()));
    Received ev;
    if (time.cycles >= due) {
      const auto ahead = std::chrono::microseconds(static_cast<int64_t>(time.Micros(time.cycles - due)) + 1);
      if (r.line.board().Receive(ev, std::min<std::chrono::microseconds>(ahead, kSlice))) r.duart.Receive(0, ev);
      ++sleeps;
      continue;
    }
    if (due - time.cycles > maxLag) {
      givenUp += due - time.cycles;
      cycleBase += due - time.cycles;
      continue;
    }
    while (r.line.board().Receive(ev, std::chrono::microseconds(0))) r.duart.Receive(0, ev);
    if (!r.Run(std::min<uint64_t>(due + slice - time.cycles, 2 * slice))) return false;
  }
  const double wall = Since(wallBase);
  const double cpu = CpuSeconds() - cpu0;
  std::printf("idle board in real time, %s: %.1f%% of one core (%.3f s cpu over %.2f s wall; "
              "%.2f s simulated, %.3f s given up; %u sleeps)\n",
              what, 100.0 * cpu / wall, cpu, wall, time.Micros(time.cycles) / 1e6, time.Micros(givenUp) / 1e6,
              sleeps);
  return true;
}

bool FlashPrograms() {
  Rig r;
  if (!r.Load("flash_fill")) return false;
  const uint64_t slice = r.time.FromMicros(std::chrono::microseconds(kSlice).count());
  const double cpu0 = CpuSeconds();
  const auto t0 = Clock::now();
  // One simulated second, or the whole part if it fills sooner.
  const uint64_t end = r.time.FromMillis(1000);
  while (r.time.cycles < end && r.cpu.cpu().Status() != CpuStatus::Stopped)
    if (!r.Run(std::min(slice, end - r.time.cycles))) return false;
  const double wall = Since(t0), cpu = CpuSeconds() - cpu0;
  const double simulated = r.time.Micros(r.time.cycles) / 1e6;
  const double words = r.Long(kParam), reads = r.Long(kParam + 4);
  if (r.ram[kParam + 9] != 0) {
    std::fprintf(stderr, "hw_bench: a flash word program failed after %.0f words\n", words);
    return false;
  }
  std::printf("flash word programs with DQ7 polling: %.0f words per simulated second (%.1f status reads a word,"
              " %u us a program), %.0f words per host second (%.2f s simulated in %.2f s wall, %.2f s cpu)\n",
              words / simulated, reads / std::max(words, 1.0), Am29f400::Timing{}.wordProgramUs, words / wall,
              simulated, wall, cpu);
  return true;
}

}  // namespace

int main() {
  if (!VADRA_HAVE_M68K_AS) {
    std::printf("hw_bench: skipped: m68k-linux-gnu-as, -ld or -objcopy not found (Debian package "
                "binutils-m68k-linux-gnu), so the 68000 programs were not built\n");
    return 0;
  }
  const bool ok = PollingSpeed() && RealTimeShare("poll", "polling the DUART") &&
                  RealTimeShare("stop", "waiting in STOP") && FlashPrograms();
  return ok ? 0 : 1;
}
