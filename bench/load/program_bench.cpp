// Programming a 512 KB ROM file over the paced simulated line: how close the
// loader comes to what the protocol itself allows, and what it costs in CPU.
//
//   vadra-bench-program [--kb N]     (N KB of ROM data, default 512)
//
// The protocol's own limit for a run is summed from the line's transcript:
// for each programming frame the prescribed 10 ms pause before it, the time
// from handing the frame to the line until the board's reply goes out (the
// frame's wire time plus the simulated board's time), and the reply's wire
// time. Everything above that is the loader's own overhead.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vadra/image/flash_program.h"
#include "vadra/image/monitor_download.h"
#include "vadra/image/rom_check.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/link/stop.h"
#include "vadra/sim/simulated_target.h"
#include "vadra/target/connect.h"
#include "vadra/target/target_session.h"

namespace {

using namespace vadra;
using Micro = std::chrono::microseconds;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// 32-byte S3 records from `base`, `bytes` in all.
std::string WriteRomFile(uint32_t base, uint32_t bytes) {
  const auto path = std::filesystem::temp_directory_path() / "vadra_bench_program.rom";
  std::ofstream out(path);
  out << "S00600004844521B\n";
  char line[96];
  for (uint32_t off = 0; off < bytes; off += 32) {
    const uint32_t a = base + off;
    unsigned sum = 37 + (a >> 24) + ((a >> 16) & 0xFF) + ((a >> 8) & 0xFF) + (a & 0xFF);
    int n = std::snprintf(line, sizeof line, "S325%08X", unsigned(a));
    for (int i = 0; i < 32; ++i) {
      const uint8_t b = uint8_t((a + uint32_t(i)) * 2654435761u >> 24);
      sum += b;
      n += std::snprintf(line + n, sizeof line - size_t(n), "%02X", b);
    }
    std::snprintf(line + n, sizeof line - size_t(n), "%02X\n", unsigned(~sum & 0xFF));
    out << line;
  }
  out << "S70500000000FA\n";
  return path.string();
}

double CharacterSeconds(const sim::UartFormat& f) {
  const int bits = 1 + f.dataBits + (f.parity == sim::Parity::None ? 0 : 1) + f.stopBits;
  return double(bits) / double(f.baud);
}

// Sums the limit over the programming frames of the transcript.
double ProtocolLimitSeconds(const std::vector<sim::LineEvent>& events, uint8_t command, int& frames) {
  constexpr double kPauseBeforeFrame = 0.010;
  double total = 0;
  frames = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    if (e.kind != sim::LineEvent::Kind::Sent || e.side != sim::LineSide::Loader || e.bytes.size() < 6 ||
        e.bytes[0] != 0x02 || e.bytes[2] != command)
      continue;
    for (size_t j = i + 1; j < events.size(); ++j) {
      const auto& r = events[j];
      if (r.kind == sim::LineEvent::Kind::Sent && r.side == sim::LineSide::Board) {
        total += kPauseBeforeFrame + double((r.at - e.at).count()) / 1e6 +
                 double(r.bytes.size()) * CharacterSeconds(r.format);
        ++frames;
        break;
      }
    }
  }
  return total;
}

int RunCase(int kind, uint32_t bytes) {
  sim::SimulatedTargetOptions options;
  options.board.kind = kind;
  options.pacing = true;
  sim::SimulatedTarget target(options);

  SessionChoice choice;
  choice.kind = int16_t(kind);
  choice.monitorBaud = FindTargetKind(kind)->monitorBaudSetting;
  choice.driverFactory = target.DriverFactory();
  choice.simulatedBoard = true;
  StopRequest stop;
  TargetSession session(choice, stop);
  std::string failure;
  if (const ConnectResult c = ConnectTarget(session); c.code != ConnectCode::kFirmware) {
    failure = "connect " + std::to_string(c.value()) + ": " + c.reason;
  } else if (const DownloadResult d = DownloadMonitor(session); d.code != DownloadCode::kRunning) {
    failure = "download " + std::to_string(d.value()) + ": " + d.reason;
  } else if (const EraseResult e = EraseFlash(session); e.code != EraseCode::kErased) {
    failure = "erase " + std::to_string(e.value()) + ": " + e.reason;
  }
  if (!failure.empty()) {
    std::printf("kind %d: could not bring the monitor up (%s)\n", kind, failure.c_str());
    return 1;
  }
  const sim::Board::Region flash = sim::Board::FlashOf(kind);
  const std::string path = WriteRomFile(flash.first, std::min(bytes, flash.size));
  // Read and checked once before the timing, as the load sequence does before the erase.
  const RomCheck check = CheckRomFile(path.c_str(), session.row.romPath);
  std::filesystem::remove(path);
  if (!check.ok) {
    std::printf("kind %d: the generated ROM file failed its check (%s)\n", kind, FormatRomCheckError(check).c_str());
    return 1;
  }
  const LineSettings line = session.targetLink->settings;

  target.line().ClearTranscript();
  const double cpu0 = ThreadCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  const ProgramResult programmed = ProgramRomFile(session, check.image);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = ThreadCpuSeconds() - cpu0;
  const int r = programmed.value();

  int frames = 0;
  const double limit = ProtocolLimitSeconds(target.Transcript(), session.row.writeCommand, frames);
  std::printf(
      "kind %-2d %6d baud %s  %u KB in %d frames: result %d\n"
      "        time %.3f s, protocol limit %.3f s, ratio %.4f (goal <= 1.02)\n"
      "        loader CPU %.3f s = %.3f%% of wall (goal < 1%%)\n",
      kind, line.baudRate, line.parity ? "8O1" : "8N1", std::min(bytes, flash.size) / 1024, frames, r, wall,
      limit, limit > 0 ? wall / limit : 0.0, cpu, 100.0 * cpu / wall);
  if (r != 0) std::printf("        %s\n", programmed.reason.c_str());
  return r == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t kb = 512;
  if (argc == 3 && std::string(argv[1]) == "--kb") kb = uint32_t(std::strtoul(argv[2], nullptr, 10));
  else if (argc != 1) {
    std::fprintf(stderr, "usage: vadra-bench-program [--kb N]\n");
    return 2;
  }
  int failed = 0;
  failed += RunCase(9, kb * 1024);
  failed += RunCase(2, kb * 1024);
  return failed ? 1 : 0;
}
