// vadra-cli on a remote port: a vadra-sim board on a pty served by ser2net
// over Telnet with serial port control, loaded through --port
// rfc2217://127.0.0.1:PORT. Whole loads of the fast path (kinds 2 and 8, the
// monitor run as code so that it offers its fast stage) and the protocol's
// path (kind 9), and a server killed in the middle of a load. Skipped with a
// message where ser2net is not installed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_harness.h"
#include "loopback.h"
#include "rom_fixture.h"
#include "vadra/sim/board.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

using vadra::testing::Slurp;

std::string FindSer2net() {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/usr/local/sbin:/sbin";
  std::istringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path p = fs::path(dir) / "ser2net";
    if (!dir.empty() && ::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return "";
}

// A child process with its stdout and stderr in files; killed (SIGTERM
// unless told otherwise) and waited for when it goes.
class Child {
 public:
  Child(std::vector<std::string> args, const fs::path& out, const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running() {
    if (pid_ == 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    Reaped(status);
    return false;
  }
  // The exit status, or -1 when it did not end within `bound` (or by a signal).
  int Wait(std::chrono::milliseconds bound) {
    const auto until = SteadyClock::now() + bound;
    while (Running() && SteadyClock::now() < until) std::this_thread::sleep_for(10ms);
    return Running() ? -1 : exitCode_;
  }
  void Stop(int signal = SIGTERM) {
    if (pid_ == 0) return;
    kill(pid_, signal);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) Reaped(status);
  }

 private:
  void Reaped(int status) {
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = 0;
  }
  pid_t pid_ = 0;
  int exitCode_ = -1;
};

class RemotePortRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ser2net_ = FindSer2net();
    if (ser2net_.empty()) GTEST_SKIP() << "ser2net is not installed (Debian package ser2net): remote port runs skipped";
    dir_ = fs::temp_directory_path() /
           ("vadra_rfc2217_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    server_.reset();
    sim_.reset();
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // A board of `kind` on a pty; its path. Kinds 1 to 8 run the downloaded
  // monitor as code, which offers the fast stage.
  std::string StartBoard(int kind) {
    std::vector<std::string> args = {VADRA_SIM, "--kind", std::to_string(kind)};
    if (kind <= 8) args.push_back("--executed-monitor");
    sim_ = std::make_unique<Child>(args, dir_ / "sim-out.txt", dir_ / "sim-err.txt");
    std::string path;
    for (int i = 0; i < 200 && path.empty() && sim_->Running(); ++i) {
      std::istringstream out(Slurp(dir_ / "sim-out.txt"));
      std::getline(out, path);
      if (path.empty()) std::this_thread::sleep_for(10ms);
    }
    return path;
  }

  // ser2net in front of `pty`, accepting on a free port of 127.0.0.1; the
  // port's rfc2217:// name, or "" when it would not come up.
  std::string StartServer(const std::string& pty) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const uint16_t port = vadra::testing::FreeLoopbackPort();
      const fs::path config = dir_ / "ser2net.yaml";
      std::ofstream(config) << "connection: &con0\n"
                            << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                            << "  connector: serialdev," << pty << ",9600n81,local\n";
      // -u: no UUCP lock files, which a killed server would leave behind.
      server_ = std::make_unique<Child>(std::vector<std::string>{ser2net_, "-n", "-d", "-u", "-c", config.string()},
                                        dir_ / "ser2net-out.txt", dir_ / "ser2net-err.txt");
      for (int i = 0; i < 250 && server_->Running(); ++i) {
        if (vadra::testing::AcceptsOnLoopback(port)) return "rfc2217://127.0.0.1:" + std::to_string(port);
        std::this_thread::sleep_for(20ms);
      }
      server_.reset();  // the port was taken meanwhile, or it did not start: once more
    }
    return "";
  }

  std::string Rom(int kind, uint32_t size = 4096) {
    return vadra::testing::WriteRomFile((dir_ / "vadra.rom").string(), vadra::sim::Board::FlashOf(kind).first,
                                        size);
  }

  // The board's own monitor for a stand-in kind (9, 10), as vadra-sim writes it.
  std::string Monitor(int kind) {
    if (kind < 9) return "";
    const fs::path file = dir_ / "monitor.s19";
    Child w({VADRA_SIM, "--kind", std::to_string(kind), "--write-monitor", file.string()}, dir_ / "w-out.txt",
            dir_ / "w-err.txt");
    EXPECT_EQ(w.Wait(10s), 0) << Slurp(dir_ / "w-err.txt");
    return file.string();
  }

  std::unique_ptr<Child> Cli(int kind, const std::string& port) {
    std::vector<std::string> args = {VADRA_CLI, "--kind", std::to_string(kind), "--port", port,
                                     "--rom", (dir_ / "vadra.rom").string(), "--trace", (dir_ / "trace.txt").string()};
    if (const std::string m = Monitor(kind); !m.empty()) args.insert(args.end(), {"--monitor", m});
    return std::make_unique<Child>(args, dir_ / "out.txt", dir_ / "err.txt");
  }

  std::string Logs() {
    return "\n--- out\n" + Slurp(dir_ / "out.txt") + "--- err\n" + Slurp(dir_ / "err.txt") + "--- ser2net\n" +
           Slurp(dir_ / "ser2net-out.txt") + Slurp(dir_ / "ser2net-err.txt") + "--- sim\n" +
           Slurp(dir_ / "sim-err.txt");
  }

  std::string ser2net_;
  fs::path dir_;
  std::unique_ptr<Child> sim_;
  std::unique_ptr<Child> server_;
};

class EveryPath : public RemotePortRun, public ::testing::WithParamInterface<int> {};

// Kinds 2 and 8 go through the fast stage at 57600, kind 9 through the
// protocol's frames at its monitor's rate; each load reads the flash back.
TEST_P(EveryPath, LoadsABoardThroughTheSerialServer) {
  const int kind = GetParam();
  const std::string pty = StartBoard(kind);
  ASSERT_FALSE(pty.empty()) << Logs();
  const std::string port = StartServer(pty);
  ASSERT_FALSE(port.empty()) << Logs();
  Rom(kind);
  auto cli = Cli(kind, port);
  EXPECT_EQ(cli->Wait(120s), 0) << Logs();
  const std::string out = Slurp(dir_ / "out.txt");
  EXPECT_NE(out.find("\nLoad file completed ...\n"), std::string::npos) << Logs();
  EXPECT_NE(out.find(kind <= 8 ? "\nflash written and verified\n"
                                : "\nflash written, not verified (this monitor's read command is not known)\n"),
            std::string::npos)
      << Logs();
  EXPECT_EQ(Slurp(dir_ / "err.txt"), "");
  if (kind <= 8) {
    EXPECT_NE(Slurp(dir_ / "trace.txt").find(" set 57600 8N1\n"), std::string::npos) << Logs();
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryPath, ::testing::Values(2, 8, 9));

// The server goes away while the flash is being programmed: the loader sees
// the connection lost and ends the stage at once with its status text and
// the loss as the reason, saying what the flash holds. Kind 2 streams through the fast stage, kind 9 sends
// the protocol's frames.
class ServerKilled : public RemotePortRun, public ::testing::WithParamInterface<int> {};

TEST_P(ServerKilled, MidLoadEndsTheRunWithinTwoSeconds) {
  const int kind = GetParam();
  const std::string pty = StartBoard(kind);
  ASSERT_FALSE(pty.empty()) << Logs();
  const std::string port = StartServer(pty);
  ASSERT_FALSE(port.empty()) << Logs();
  Rom(kind, 256 * 1024);  // many seconds of programming
  auto cli = Cli(kind, port);
  bool programming = false;
  for (int i = 0; i < 600 && !programming && cli->Running(); ++i) {
    programming = Slurp(dir_ / "out.txt").find("\nLoading " + (dir_ / "vadra.rom").string()) != std::string::npos;
    if (!programming) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(programming) << Logs();
  std::this_thread::sleep_for(300ms);
  const auto killed = std::chrono::steady_clock::now();
  server_->Stop(SIGKILL);

  const int code = cli->Wait(30s);
  const auto took = std::chrono::steady_clock::now() - killed;
  EXPECT_LT(took, 2s) << Logs();
  EXPECT_GT(code, 0) << Logs();
  const std::string out = Slurp(dir_ / "out.txt");
  EXPECT_EQ(out.find("Load file completed"), std::string::npos) << Logs();
  // The flash-state line: the fast stage may not have had a sector confirmed yet.
  EXPECT_TRUE(out.find("\nflash partly written: ") != std::string::npos ||
              out.find("\nflash erase not confirmed: ") != std::string::npos)
      << Logs();
  // The reason names the loss: the server's close, or its reset when it died
  // with bytes of ours unread.
  const std::string err = Slurp(dir_ / "err.txt");
  const std::string gone = "device " + port + " is gone: ";
  EXPECT_TRUE(err.find(gone + "connection closed by the server") != std::string::npos ||
              err.find(gone + "Connection reset by peer") != std::string::npos)
      << Logs();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ServerKilled, ::testing::Values(2, 9));

// Names the CLI takes for a remote port, and the usage errors of malformed
// ones (before anything is opened); a server nobody runs is an unusable port.
TEST(RemotePortNames, MalformedNamesAreUsageErrorsAndARefusedConnectionIsAnUnusablePort) {
  const fs::path dir = fs::temp_directory_path() / ("vadra_rfc2217_names_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string rom = vadra::testing::WriteRomFile((dir / "vadra.rom").string(),
                                                       vadra::sim::Board::FlashOf(2).first, 256);
  const std::string refused = "rfc2217://127.0.0.1:" + std::to_string(vadra::testing::FreeLoopbackPort());
  const struct {
    std::string port;
    int code;
    std::string err;
  } cases[] = {
      {"rfc2217://127.0.0.1", 2, "bad port \"rfc2217://127.0.0.1\": rfc2217://127.0.0.1 names no port"},
      {"rfc2217://bench:telnet", 2, "the port must be a number from 1 to 65535"},
      {"RFC2217://bench:99999", 2, "the port must be a number from 1 to 65535"},
      {"tcp://bench:4000", 2, "unknown port \"tcp://bench:4000\""},
      {refused, 4, "cannot use port " + refused + ": cannot connect to " + refused + ": Connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    Child cli({VADRA_CLI, "--kind", "2", "--port", c.port, "--rom", rom}, dir / "out.txt", dir / "err.txt");
    EXPECT_EQ(cli.Wait(20s), c.code);
    const std::string err = Slurp(dir / "err.txt");
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
