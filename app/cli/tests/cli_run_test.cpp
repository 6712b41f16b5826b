// vadra-cli run as a user runs it: every kind against the simulated board,
// the ROM file's failures with their statuses and exit codes, --check, and
// (when the simulator's server is built) a real termios port on a pty.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "rom_fixture.h"
#include "vadra/sim/board.h"

namespace {

namespace fs = std::filesystem;

struct CliResult {
  int code = -1;
  std::string out, err;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CliRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vadra_cli_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    for (char& c : name_ = dir_.filename().string()) {
      if (c == '/') c = '_';
    }
    dir_ = dir_.parent_path() / name_;
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs vadra-cli in the test's directory, stdout off a terminal.
  CliResult Cli(const std::string& args) {
    return Shell("'" VADRA_CLI "' " + args + " >out.txt 2>err.txt");
  }
  // A shell command in the test's directory that leaves out.txt and err.txt.
  CliResult Shell(const std::string& command) {
    const std::string cmd = "cd '" + dir_.string() + "' || exit 99; " + command;
    const int status = std::system(cmd.c_str());
    CliResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(dir_ / "out.txt");
    r.err = Slurp(dir_ / "err.txt");
    return r;
  }

  std::string Rom(int kind, const std::string& name = "vadra.rom", uint32_t size = 4096) {
    return vadra::testing::WriteRomFile((dir_ / name).string(),
                                        vadra::sim::Board::FlashOf(kind).first, size);
  }

  fs::path dir_;
  std::string name_;
};

class EveryKind : public CliRun, public ::testing::WithParamInterface<int> {};

TEST_P(EveryKind, SimulatedLoadCompletes) {
  const int kind = GetParam();
  Rom(kind);  // vadra.rom in the current directory: the default name
  const CliResult r = Cli("--simulate --no-pacing --kind " + std::to_string(kind));
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nLoad file completed ...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 erase(s), 4096 flash bytes programmed"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind, ::testing::Range(1, 11));

TEST_F(CliRun, StatusesComeVerbatimOneALine) {
  Rom(9);
  const CliResult r = Cli("--simulate --no-pacing --restart");
  ASSERT_EQ(r.code, 0) << r.err;
  const char* const inOrder[] = {
      "Initializing internal structures and connecting to target .....\n",
      "Connecting to target .....\n",
      "Loading DEMON to target .... \n",
      "DEMON is Running ... \n",
      " \n",
      "Erasing FLASH memory.....\n",
      "FLASH memory erased ....\n",
      "Loading vadra.rom\n",
      "Load file completed ...\n",
      "Restart Receiver sent\n",
  };
  size_t at = 0;
  for (const char* line : inOrder) {
    const size_t found = r.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << r.out;
    at = found + 1;
  }
  EXPECT_NE(r.out.find("lamps: [*] [*] [*] [*] [*] [*]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 restart(s)"), std::string::npos) << r.out;
}

TEST_F(CliRun, MissingOrFaultyRomFileEndsBeforeAnyErase) {
  struct Case {
    const char* name;
    bool write;
    const char* stderrSays;
  };
  for (const Case& c : {Case{"missing", false, "ROM file vadra.rom: "},
                        Case{"faulty", true, "ROM file vadra.rom: line 3: "}}) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "vadra.rom");
    if (c.write) {
      vadra::testing::WriteFaultyRomFile((dir_ / "vadra.rom").string(), 0xC00000, 4096, 2);
    }
    const CliResult r = Cli("--simulate --no-pacing");
    EXPECT_EQ(r.code, 9) << r.out << r.err;
    EXPECT_NE(r.out.find("\nLoad ROM file ERROR...\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Erasing FLASH"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 0 erase(s), 0 flash bytes programmed"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.stderrSays), std::string::npos) << r.err;
  }
}

TEST_F(CliRun, CheckPrintsASummaryOrTheFaultyLine) {
  CliResult r = Cli("--check --rom '" VADRA_EXAMPLES "/vadra.rom'");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("32768 data bytes"), std::string::npos) << r.out;

  vadra::testing::WriteFaultyRomFile((dir_ / "bad.rom").string(), 0xC00000, 4096, 5);
  r = Cli("--check --rom bad.rom");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.rfind("line 6: ", 0), 0u) << r.out;  // the S0 header is line 1
}

TEST_F(CliRun, UnknownPortAndBadOptionsAreUsageErrors) {
  EXPECT_EQ(Cli("--port LPT1").code, 2);
  EXPECT_EQ(Cli("--kind 0").code, 2);
  EXPECT_EQ(Cli("--bogus").code, 2);
  const CliResult help = Cli("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
}

TEST_F(CliRun, MissingPortIsSaidPlainly) {
  Rom(9);
  const CliResult r = Cli("--port /dev/vadra-no-such-port");
  EXPECT_EQ(r.code, 4) << r.out << r.err;
  EXPECT_NE(r.out.find("Time Out - Cannot connect to target ...."), std::string::npos);
  EXPECT_NE(r.err.find("/dev/vadra-no-such-port"), std::string::npos) << r.err;
}

TEST_F(CliRun, InterruptStopsTheLoadAndExits130) {
  Rom(9, "vadra.rom", 128 * 1024);  // a paced load of some seconds
  const CliResult r = Shell("'" VADRA_CLI "' --simulate >out.txt 2>err.txt & pid=$!; "
                            "n=0; until grep -q 'Loading vadra.rom' out.txt || [ $n -ge 600 ]; "
                            "do sleep 0.05; n=$((n+1)); done; kill -TERM $pid; wait $pid");
  EXPECT_EQ(r.code, 130) << r.out << r.err;
  EXPECT_NE(r.out.find("\nstopped\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Load file completed"), std::string::npos) << r.out;
}

#ifdef VADRA_SIM
// vadra-sim serves a board on a pty: the loader's real termios driver opens
// it by its device path.
TEST_F(CliRun, LoadsABoardServedOnAPty) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  const std::string errPath = (dir_ / "sim-err.txt").string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char arg0[] = VADRA_SIM, arg1[] = "--kind", arg2[] = "9";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  pid_t sim = 0;
  ASSERT_EQ(posix_spawn(&sim, VADRA_SIM, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);

  std::string path;
  char c = 0;
  while (read(pipeFds[0], &c, 1) == 1 && c != '\n') path += c;
  close(pipeFds[0]);
  ASSERT_FALSE(path.empty()) << Slurp(errPath);

  Rom(9);
  const CliResult r = Cli("--port '" + path + "'");
  kill(sim, SIGTERM);
  int status = 0;
  waitpid(sim, &status, 0);
  EXPECT_EQ(r.code, 0) << r.out << r.err << Slurp(errPath);
  EXPECT_NE(r.out.find("\nLoad file completed ...\n"), std::string::npos) << r.out;
}
#endif

}  // namespace
