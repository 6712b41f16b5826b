// A whole vadra-cli load of a vadra-sim board, on its pty directly and
// through ser2net as a remote port (rfc2217://127.0.0.1:PORT): the wall time
// of each and their ratio. A fresh board for every run. Prints figures,
// asserts nothing.
//   vadra-bench-rfc2217 [ROM_BYTES (default 65536)] [RUNS (default 1)]
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "bench_rom.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

pid_t Spawn(std::vector<std::string> args, const fs::path& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

std::string FirstLine(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

struct Run {
  bool ok = false;
  double seconds = 0;
  double wireSeconds = 0;  // the loader's bytes at the rates they went at
};

// What the bytes a run wrote take on a line at the rates of the transcript's
// "set RATE 8O1" lines.
double WireSeconds(const fs::path& trace) {
  std::ifstream in(trace);
  double seconds = 0, bitTime = 0, bitsPerChar = 10;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string time, what;
    fields >> time >> what;
    if (what == "set") {
      long rate = 0;
      std::string format;
      fields >> rate >> format;
      if (rate > 0 && format.size() >= 3) {
        bitTime = 1.0 / double(rate);
        bitsPerChar = 1 + (format[0] - '0') + (format[1] != 'N' ? 1 : 0) + (format.substr(2) == "1" ? 1 : 2);
      }
    } else if (what == ">") {
      size_t n = 1;
      for (std::string byte; fields >> byte;) ++n;
      seconds += double(n) * bitsPerChar * bitTime;
    }
  }
  return seconds;
}

// How the board is reached: its pty, or ser2net in front of it, with its
// default gathering of received characters (up to 20 character times before
// they go out on the network) or with that off.
enum class Path { kPty, kServer, kServerNoCharDelay };

// One load of a fresh board of `kind` on `path`.
Run Load(const fs::path& dir, int kind, Path path) {
  const bool remote = path != Path::kPty;
  std::vector<std::string> simArgs = {VADRA_SIM, "--kind", std::to_string(kind)};
  if (kind <= 8) simArgs.push_back("--executed-monitor");  // offers the fast stage
  // The board takes a board's time: characters at its UART's rate, on the pty
  // as behind the server.
  simArgs.push_back("--paced");
  const pid_t sim = Spawn(simArgs, dir / "sim.txt");
  std::string pty;
  for (int i = 0; i < 200 && pty.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    pty = FirstLine(dir / "sim.txt");
  }
  std::string port = pty;
  pid_t server = 0;
  if (remote && !pty.empty()) {
    const uint16_t tcp = vadra::testing::FreeLoopbackPort();
    std::ofstream(dir / "ser2net.yaml") << "connection: &con0\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << tcp
                                        << "\n  connector: serialdev," << pty << ",9600n81,local\n"
                                        << (path == Path::kServerNoCharDelay ? "  options:\n    chardelay: false\n" : "");
    server = Spawn({SER2NET, "-n", "-d", "-u", "-c", (dir / "ser2net.yaml").string()}, dir / "ser2net.txt");
    for (int i = 0; i < 250 && !vadra::testing::AcceptsOnLoopback(tcp); ++i) std::this_thread::sleep_for(20ms);
    port = "rfc2217://127.0.0.1:" + std::to_string(tcp);
  }
  std::vector<std::string> cli = {VADRA_CLI, "--kind", std::to_string(kind), "--port", port,
                                  "--rom", (dir / "bench.rom").string(), "-q",
                                  "--trace", (dir / "trace.txt").string()};
  if (kind >= 9) cli.insert(cli.end(), {"--monitor", (dir / "monitor.s19").string()});
  Run r;
  const auto t0 = SteadyClock::now();
  const pid_t load = pty.empty() ? 0 : Spawn(cli, dir / "cli.txt");
  int status = 0;
  if (load > 0 && waitpid(load, &status, 0) == load) r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();
  r.wireSeconds = WireSeconds(dir / "trace.txt");
  End(server);
  End(sim);
  if (!r.ok) {
    std::ifstream in(dir / "cli.txt");
    std::fprintf(stderr, "load of kind %d %s failed:\n%s\n", kind, remote ? "through ser2net" : "on the pty",
                 std::string(std::istreambuf_iterator<char>(in), {}).c_str());
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t bytes = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0)) : 65536;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  if (::access(SER2NET, X_OK) != 0) {
    std::printf("ser2net not found at %s: nothing measured\n", SER2NET);
    return 0;
  }
  const fs::path dir = fs::temp_directory_path() / ("vadra_bench_rfc2217_" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    const std::string w = std::string("'") + VADRA_SIM + "' --kind 9 --write-monitor '" + (dir / "monitor.s19").string() + "'";
    if (std::system(w.c_str()) != 0) std::fprintf(stderr, "could not write the kind 9 monitor\n");
  }
  std::printf("whole load of %u bytes (verify on), best of %d, the board paced at its UART's rate;\n"
              "wire: the loader's bytes at the rates they went at.\n",
              bytes, runs);
  std::printf("%-6s %10s %10s %14s %24s\n", "kind", "wire (s)", "pty (s)", "ser2net", "ser2net, chardelay off");
  for (const int kind : {2, 9}) {
    const uint32_t base = kind <= 8 ? 0x400000 : 0xC00000;
    vadra::bench::WriteRomFile((dir / "bench.rom").string(), base, bytes);
    Run best[3];
    for (Run& b : best) b.seconds = 1e9;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
      for (const Path path : {Path::kPty, Path::kServer, Path::kServerNoCharDelay}) {
        const Run r = Load(dir, kind, path);
        ok = ok && r.ok;
        Run& b = best[static_cast<int>(path)];
        if (r.seconds < b.seconds) b = r;
      }
    }
    std::printf("%-6d %10.2f %10.2f %7.2f s %5.3f %17.2f s %5.3f%s\n", kind, best[0].wireSeconds, best[0].seconds,
                best[1].seconds, best[1].seconds / best[0].seconds, best[2].seconds, best[2].seconds / best[0].seconds,
                ok ? "" : "  (a load failed)");
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
