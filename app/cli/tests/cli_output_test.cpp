// Where vadra-cli's lines go and how its progress looks: plain lines at each
// tenth off a terminal, no cursor movement on a terminal that takes none,
// stdout left to the JSON document with --json -; and --repeat, which loads
// the next board only once the one just loaded was taken away.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "rom_fixture.h"
#include "vadra/sim/board.h"

namespace {

namespace fs = std::filesystem;

using vadra::testing::CliResult;

class CliOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = fs::temp_directory_path() / ("vadra_cli_output_" + std::to_string(getpid()) + "_" + name);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void Rom(int kind, uint32_t size = 4096) {
    vadra::testing::WriteRomFile((dir_ / "vadra.rom").string(), vadra::sim::Board::FlashOf(kind).first, size);
  }
  CliResult Shell(const std::string& command) { return vadra::testing::ShellIn(dir_, command); }
  CliResult Cli(const std::string& args) { return Shell("'" VADRA_CLI "' " + args + " >out.txt 2>err.txt"); }

  // vadra-cli with stdout and stderr on one pty, as a terminal shows them,
  // with TERM as given (null: unset).
  std::string OnPty(const std::vector<std::string>& args, const char* term) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(99);
      if (term) setenv("TERM", term, 1);
      else unsetenv("TERM");
      std::vector<char*> argv{const_cast<char*>(VADRA_CLI)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(VADRA_CLI, argv.data());
      _exit(98);
    }
    std::string text;
    if (pid < 0) return text;
    char buf[4096];
    for (;;) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) text.append(buf, size_t(n));
      else if (n < 0 && errno == EINTR) continue;
      else break;  // EIO once the program closed its end
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    return text;
  }

  fs::path dir_;
};

// Each bar's plain lines: the percents, a new list where they start over.
std::vector<std::vector<int>> PercentRuns(const std::string& text) {
  std::vector<std::vector<int>> runs;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t open = line.find(" (");
    if (line.rfind("progress ", 0) != 0 || open == std::string::npos) continue;
    const int percent = std::atoi(line.c_str() + open + 2);
    if (runs.empty() || percent <= runs.back().back()) runs.emplace_back();
    runs.back().push_back(percent);
  }
  return runs;
}

// The data bytes programming's plain lines count ("16.0 KB of 64.0 KB
// programmed"), as they say them.
std::vector<std::string> ProgrammedCounts(const std::string& text) {
  std::vector<std::string> counts;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t comma = line.find("), ");
    if (line.rfind("progress ", 0) == 0 && line.find(" programmed") != std::string::npos) {
      counts.push_back(line.substr(comma + 3, line.find(" of ") - comma - 3));
    }
  }
  return counts;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

const std::vector<int> kEveryTenth = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

// The monitor download and programming each say every tenth once, in
// order: kind 9's download has fewer records than the bar has steps, kind
// 2's more, and kind 2 programs through the fast stage.
TEST_F(CliOutput, PipedProgressSaysEveryTenthOfTheDownloadAndOfProgramming) {
  for (int kind : {9, 2}) {
    SCOPED_TRACE(kind);
    Rom(kind, 32768);
    const CliResult r = Cli("--simulate --no-pacing --kind " + std::to_string(kind));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const auto runs = PercentRuns(r.out);
    ASSERT_GE(runs.size(), 2u) << r.out;
    EXPECT_EQ(runs[0], kEveryTenth) << "the download\n" << r.out;
    EXPECT_EQ(runs[1], kEveryTenth) << "programming\n" << r.out;
    // The count moves with the bytes the target confirmed, up to the whole file.
    const auto counts = ProgrammedCounts(r.out);
    ASSERT_GE(counts.size(), 5u) << r.out;
    EXPECT_NE(counts[0], counts[counts.size() / 2]) << r.out;
    EXPECT_EQ(counts.back(), "32.0 KB") << r.out;
    EXPECT_EQ(r.out.find('\033'), std::string::npos);
  }
}

// A pty is not always a person's terminal: TERM unset or dumb, or plain
// asked for, gets plain lines and never an escape sequence; a terminal that
// takes cursor movements gets the bar redrawn in place.
TEST_F(CliOutput, ATerminalGetsTheBarOnlyWhereItTakesCursorMovements) {
  Rom(9);
  const std::vector<std::string> load = {"--simulate", "--no-pacing"};
  for (const char* term : {"dumb", "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(term ? std::string("TERM=") + term : "TERM unset");
    const std::string shown = OnPty(load, term);
    EXPECT_EQ(shown.find('\033'), std::string::npos) << shown;
    EXPECT_EQ(PercentRuns(shown).size(), 2u) << shown;
  }
  std::vector<std::string> plain = load;
  plain.push_back("--progress");
  plain.push_back("plain");
  const std::string asked = OnPty(plain, "xterm");
  EXPECT_EQ(asked.find('\033'), std::string::npos) << asked;
  EXPECT_EQ(PercentRuns(asked).size(), 2u) << asked;

  plain.back() = "none";
  const std::string none = OnPty(plain, "xterm");
  EXPECT_EQ(none.find("progress"), std::string::npos) << none;
  EXPECT_EQ(none.find('\033'), std::string::npos) << none;
  EXPECT_NE(none.find("Load file completed ...\r\n"), std::string::npos) << none;

  // Kind 2's monitor image holds more records than the bar has steps: the
  // bar is full once, when the last one went.
  Rom(2);
  const std::string drawn = OnPty({"--simulate", "--no-pacing", "--kind", "2"}, "xterm");
  EXPECT_NE(drawn.find("\033[1A"), std::string::npos) << drawn;
  EXPECT_EQ(Count(drawn, "] 100%  160/160"), 1u) << drawn;
  EXPECT_NE(drawn.find("4096 B of 4096 B"), std::string::npos) << drawn;
  EXPECT_TRUE(PercentRuns(drawn).empty()) << drawn;
}

// With --json - stdout is the document alone; statuses, progress, the
// summary and the simulated board's account go to stderr.
TEST_F(CliOutput, JsonOnStdoutLeavesEveryOtherLineToStderr) {
  Rom(2);
  const CliResult r = Cli("--simulate --no-pacing --kind 2 --repeat 1 --boards 2 --json -");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << r.out;
  EXPECT_EQ(doc["boards"].size(), 2u) << r.out;
  EXPECT_NE(r.err.find("[sim1] Load file completed ...\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[sim2] progress "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nport "), std::string::npos) << r.err;  // the summary table
  EXPECT_NE(r.err.find("simulated board (kind 2)"), std::string::npos) << r.err;

  const CliResult file = Cli("--simulate --no-pacing --kind 2 --json result.json");
  ASSERT_EQ(file.code, 0) << file.out << file.err;
  EXPECT_NE(file.out.find("\nLoad file completed ...\n"), std::string::npos) << file.out;
  EXPECT_EQ(file.err, "");
}

// --simulate --repeat: each next board is a fresh simulated one, loaded whole.
TEST_F(CliOutput, SimulatedBoardsComeOneAfterAnother) {
  Rom(9);
  const CliResult r = Cli("--simulate --no-pacing --kind 9 --repeat 2 --restart --json -");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << r.out;
  ASSERT_EQ(doc["boards"].size(), 2u) << r.out;
  for (const nlohmann::json& board : doc["boards"]) {
    EXPECT_EQ(board["outcome"], "done");
    EXPECT_EQ(board["path"]["found"], "boot-firmware");  // a fresh board's boot firmware, not the last one's monitor
    EXPECT_EQ(board["restarted"], true);
  }
}

class RepeatOnAPty : public CliOutput, public ::testing::WithParamInterface<int> {};

// --repeat 2 --restart on one port: the board restarted from flash answers
// the wake-up as a new one would, and is not loaded again. Once its server
// stops (the port shows no board) and another board is served on the same
// link, that one is loaded as the second.
TEST_P(RepeatOnAPty, TheNextBoardIsLoadedOnlyAfterTheLastWasTakenAway) {
  const std::string kind = std::to_string(GetParam());
  Rom(GetParam());
  std::string monitor;
  if (GetParam() >= 9) {
    ASSERT_EQ(Shell("'" VADRA_SIM "' --kind " + kind + " --write-monitor board.s19 >out.txt 2>err.txt").code, 0);
    monitor = " --monitor board.s19";
  }
  const std::string sim = "'" VADRA_SIM "' --kind " + kind + " --link \"$PWD/board\"";
  const CliResult r = Shell(
      sim + " >sim1.txt 2>sim1-log.txt & s=$!; n=0; until [ -e board ] || [ $n -ge 100 ]; do sleep 0.05; n=$((n+1)); done; "
      "'" VADRA_CLI "' --port \"$PWD/board\" --kind " + kind + monitor +
      " --repeat 2 --restart >out.txt 2>err.txt & c=$!; "
      "n=0; until grep -q 'waiting for the next board' out.txt || [ $n -ge 1200 ]; do sleep 0.05; n=$((n+1)); done; "
      // The restarted board answers for three seconds; the old fault loaded it within one.
      "sleep 3; grep -c 'Load file completed' out.txt >before-swap.txt; kill $s; wait $s; sleep 1.5; " +
      sim + " >sim2.txt 2>sim2-log.txt & s=$!; wait $c; rc=$?; kill $s; wait $s; exit $rc");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(vadra::testing::Slurp(dir_ / "before-swap.txt"), "1\n") << r.out;
  const std::string first = vadra::testing::Slurp(dir_ / "sim1-log.txt");
  const std::string second = vadra::testing::Slurp(dir_ / "sim2-log.txt");
  EXPECT_NE(first.find("restarts 1"), std::string::npos) << first;
  EXPECT_NE(second.find("restarts 1"), std::string::npos) << second;
  EXPECT_EQ(Count(r.out, "\nLoad file completed ...\n"), 2u) << r.out;
  EXPECT_EQ(Count(r.out, "\nRestart Receiver sent\n"), 2u) << r.out;
  // The summary: one row per board, both done.
  std::istringstream in(r.out);
  int rows = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("/board ") == std::string::npos) continue;
    std::istringstream row(line);
    std::string port, outcome;
    int board = 0;
    row >> port >> board >> outcome;
    EXPECT_EQ(board, ++rows) << line;
    EXPECT_EQ(outcome, "done") << line;
  }
  EXPECT_EQ(rows, 2) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, RepeatOnAPty, ::testing::Values(2, 9));

}  // namespace
