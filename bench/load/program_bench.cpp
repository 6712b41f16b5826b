// Programming and verifying a ROM file over the paced simulated line: how
// close the loader comes to what the wire allows, and what it costs in CPU.
//
//   vadra-bench-program [--kb N] [--executed] [--kinds 2,9,...]
//
// Default: kinds 9 and 2, 512 KB, the board's behavioural monitor. With
// --executed the kinds 1 to 8 run the loader's own monitor as 68000 code on
// the board's interpreter, against the flash chip's program times (10 us a
// word), and the default becomes 64 KB on kinds 2 and 9 (the interpreter keeps
// level with the wall clock, so a 512 KB run takes minutes per kind).
//
// Figures per stage, from the line's transcript of that stage:
// - wire limit: every character both ends sent, at the format it was sent in
//   (start + data + parity + stop bits), plus the fixed 10 ms pause before
//   each frame the loader sent. Computed, not measured.
// - board: for each loader frame, the time from the frame's last bit to the
//   last bit of the board's answer, less the answer's own wire time: before
//   the answer and between its characters. The simulator keeps no separate
//   account of its modelled time (interpreter, flash busy), so this is what
//   the line shows of it, scheduling included.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench_rom.h"
#include "bench_measure.h"
#include "simulated_choice.h"
#include "vadra/app/result_numbers.h"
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

using bench::CharacterSeconds;
using bench::ThreadCpuSeconds;

bool IsFrame(const sim::LineEvent& e) {
  return e.bytes.size() >= 6 && e.bytes[0] == 0x02 && e.bytes[1] == 0x00;
}

struct LineFigures {
  int frames = 0;       // frames the loader sent, resends included
  double wire = 0;      // the wire limit
  double board = 0;     // frame's last bit to the answer's last, less the answer's own wire time
};

LineFigures FiguresOf(const std::vector<sim::LineEvent>& events) {
  constexpr double kPauseBeforeFrame = 0.010;
  LineFigures f;
  for (size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    if (e.kind != sim::LineEvent::Kind::Sent || e.lostInBreak) continue;
    const double wire = double(e.bytes.size()) * CharacterSeconds(e.format);
    f.wire += wire;
    if (e.side != sim::LineSide::Loader || !IsFrame(e)) continue;
    f.wire += kPauseBeforeFrame;
    ++f.frames;
    // The answer: what the board sent before the loader's next sending (an
    // executed monitor hands the line one character at a time).
    double answerEnd = -1, answerWire = 0;
    for (size_t j = i + 1; j < events.size(); ++j) {
      const auto& r = events[j];
      if (r.kind != sim::LineEvent::Kind::Sent) continue;
      if (r.side == sim::LineSide::Loader) break;
      const double w = double(r.bytes.size()) * CharacterSeconds(r.format);
      answerEnd = double((r.at - e.at).count()) / 1e6 + w;
      answerWire += w;
    }
    if (answerEnd >= 0) f.board += std::max(0.0, answerEnd - wire - answerWire);
  }
  return f;
}

struct StageRun {
  double wall = 0, cpu = 0;
  LineFigures line;
};

// Runs `stage` on this thread with the transcript cleared before it.
template <typename Stage>
StageRun Measure(sim::SimulatedTarget& target, Stage&& stage) {
  target.line().ClearTranscript();
  StageRun run;
  const double cpu0 = ThreadCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  stage();
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  run.cpu = ThreadCpuSeconds() - cpu0;
  run.line = FiguresOf(target.Transcript());
  return run;
}

const char* FormatName(const LineSettings& line) { return line.parity ? "8O1" : "8N1"; }

int RunCase(int kind, uint32_t bytes, bool executed) {
  const bool runsCode = executed && kind <= 8;
  sim::SimulatedTargetOptions options;
  options.board.kind = kind;
  if (runsCode) options.board.monitor = sim::MonitorModel::Executed;
  options.pacing = true;
  sim::SimulatedTarget target(options);

  const LoadChoice choice = vadra::testing::SimulatedChoice(kind, target);
  StopRequest stop;
  LoadPass session(LinkSettingsOf(choice), stop, LoadOptionsOf(choice));
  std::string failure;
  if (const ConnectResult c = ConnectTarget(session.board); !(c == Found::kBootFirmware)) {
    failure = "connect " + std::to_string(ConnectNumber(c)) + ": " + c.reason();
  } else if (const DownloadResult d = DownloadMonitor(session); !(d == Downloaded::kStarted)) {
    failure = "download " + std::to_string(DownloadNumber(d)) + ": " + d.reason();
  } else if (const EraseResult e = EraseFlash(session); !e.ok()) {
    failure = "erase " + std::to_string(EraseNumber(e)) + ": " + e.reason();
  }
  if (!failure.empty()) {
    std::printf("kind %d: could not bring the monitor up (%s)\n", kind, failure.c_str());
    return 1;
  }
  const sim::Board::Region flash = sim::Board::FlashOf(kind);
  const uint32_t size = std::min(bytes, flash.size);
  // Named for the process, so several benchmarks may run side by side.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vadra_bench_program_" + std::to_string(::getpid()) + ".rom"))
          .string();
  bench::WriteRomFile(path, flash.first, size);
  // Read and checked once before the timing, as the load sequence does before the erase.
  const RomCheck check = CheckRomFile(path.c_str(), session.board.row.romPath);
  std::filesystem::remove(path);
  if (!check.ok) {
    std::printf("kind %d: the generated ROM file failed its check (%s)\n", kind, FormatRomCheckError(check).c_str());
    return 1;
  }
  const LineSettings line = session.board.link->settings;

  ProgramResult programmed;
  const StageRun load = Measure(target, [&] { programmed = ProgramRomFile(session, check.image); });
  std::optional<VerifyResult> verified;
  StageRun verify;
  if (programmed.ok()) verify = Measure(target, [&] { verified = VerifyFlash(session, check.image); });
  // Not reached counts as the monitor answering no read.
  const VerifyResult verifiedOr = verified.value_or(VerifyResult{Verified::kNotVerifiable});

  const LineFigures& p = load.line;
  std::printf(
      "kind %-2d %-10s %6d %s  %u KB: program %d, verify %d\n"
      "        program: %4d frames  time %8.3f s  wire limit %8.3f s  board %7.3f s  "
      "time/wire %.4f  time/(wire+board) %.4f\n"
      "        verify:  %4d frames  time %8.3f s  wire limit %8.3f s  board %7.3f s  time/wire %.4f\n"
      "        loader CPU %.3f s program, %.3f s verify (%.3f%% of wall)\n",
      kind, runsCode ? "executed" : "behaviour", line.baudRate, FormatName(line), size / 1024,
      ProgramNumber(programmed), verified ? VerifyNumber(*verified) : -1, p.frames, load.wall, p.wire, p.board,
      p.wire > 0 ? load.wall / p.wire : 0.0, p.wire + p.board > 0 ? load.wall / (p.wire + p.board) : 0.0,
      verify.line.frames, verify.wall, verify.line.wire, verify.line.board,
      verify.line.wire > 0 ? verify.wall / verify.line.wire : 0.0, load.cpu, verify.cpu,
      100.0 * (load.cpu + verify.cpu) / (load.wall + verify.wall));
  if (!programmed.ok()) std::printf("        %s\n", programmed.reason().c_str());
  if (!verifiedOr.ok()) std::printf("        %s\n", verifiedOr.reason().c_str());
  std::fflush(stdout);
  return programmed.ok() && verifiedOr == Verified::kMatches ? 0 : 1;
}

bool ParseKinds(const std::string& text, std::vector<int>& kinds) {
  kinds.clear();
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const int k = std::atoi(item.c_str());
    if (k < 1 || k > 10) return false;
    kinds.push_back(k);
  }
  return !kinds.empty();
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t kb = 0;
  bool executed = false;
  std::vector<int> kinds{9, 2};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--kb" && i + 1 < argc) {
      kb = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--executed") {
      executed = true;
    } else if (a == "--kinds" && i + 1 < argc && ParseKinds(argv[i + 1], kinds)) {
      ++i;
    } else {
      std::fprintf(stderr, "usage: vadra-bench-program [--kb N] [--executed] [--kinds 2,9,...]\n");
      return 2;
    }
  }
  if (kb == 0) kb = executed ? 64 : 512;
  int failed = 0;
  for (int kind : kinds) failed += RunCase(kind, kb * 1024, executed);
  return failed ? 1 : 0;
}
