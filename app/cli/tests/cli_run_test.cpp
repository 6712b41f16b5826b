// vadra-cli run as a user runs it: every kind against the simulated board,
// the ROM file's failures with their statuses and exit codes, --check,
// several boards at once with the summary and --json, and (when the
// simulator's server is built) real termios ports on ptys.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "pty_boards.h"
#include "rom_fixture.h"
#include "vadra/sim/board.h"

namespace {

namespace fs = std::filesystem;

using vadra::testing::CliResult;
using vadra::testing::Slurp;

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
  CliResult Shell(const std::string& command) { return vadra::testing::ShellIn(dir_, command); }

  std::string Rom(int kind, const std::string& name = "vadra.rom", uint32_t size = 4096) {
    return vadra::testing::WriteRomFile((dir_ / name).string(),
                                        vadra::sim::Board::FlashOf(kind).first, size);
  }

  // The stand-in monitor vadra-sim carries for `kind`, written as a file: a
  // pty board of kind 9 or 10 is loaded with it as the board's own monitor.
  std::string StandIn(int kind = 9) {
    const std::string file = "kind" + std::to_string(kind) + "-monitor.s19";
    const CliResult w =
        Shell("'" VADRA_SIM "' --kind " + std::to_string(kind) + " --write-monitor " + file + " >out.txt 2>err.txt");
    EXPECT_EQ(w.code, 0) << w.err;
    return " --monitor " + file;
  }

  fs::path dir_;
  std::string name_;
};

// The lines of `text` that begin with `start`.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& start) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) out.push_back(line);
  return out;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class EveryKind : public CliRun, public ::testing::WithParamInterface<int> {};

// Kinds 1 to 8 run our monitor as code and go through its fast stage, which
// erases sectors, never the chip; with --no-fast they take the protocol's
// chip erase and frames like kinds 9 and 10.
TEST_P(EveryKind, SimulatedLoadCompletes) {
  const int kind = GetParam();
  Rom(kind);  // vadra.rom in the current directory: the default name
  for (const bool fast : {true, false}) {
    if (!fast && kind > 8) continue;
    const CliResult r = Cli("--simulate --no-pacing --kind " + std::to_string(kind) + (fast ? "" : " --no-fast"));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nLoad file completed ...\n"), std::string::npos) << r.out;
    // Kinds 9 and 10: nothing promises their monitor a read command.
    EXPECT_NE(r.out.find(kind <= 8 ? "flash written and verified"
                                   : "flash written, not verified (this monitor's read command is not known)"),
              std::string::npos)
        << r.out;
    // The fast stage erases the one sector the file touches.
    const char* erases =
        fast && kind <= 8 ? "0 chip erase(s), 1 sector erase(s), " : "1 chip erase(s), 0 sector erase(s), ";
    EXPECT_NE(r.out.find(std::string(erases) + "4096 flash bytes programmed"), std::string::npos) << r.out;
    if (fast && kind <= 8) {
      EXPECT_NE(r.out.find("\nfast stage: 0 of 1 sectors already held the file; 1 sector erased (at 0x400000); the rest of the "
                           "flash keeps what it held\n"),
                std::string::npos)
          << r.out;
    }
    EXPECT_EQ(r.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind, ::testing::Range(1, 11));

// Kind 9's monitor is read back only on the operator's word (--verify); the
// board that serves its line while erasing gets the same load through. What
// the chip erase left outside the file is read too only within a stated
// --flash-range, and the flash state says which.
TEST_F(CliRun, VerifyOnKind9IsTheOperatorsChoice) {
  Rom(9);
  CliResult r = Cli("--simulate --no-pacing --kind 9 --verify");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nVerifying FLASH memory.....\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nflash written and verified within the file's ranges\n"), std::string::npos) << r.out;

  r = Cli("--simulate --no-pacing --kind 9 --verify --flash-range 0xC00000:0xC1FFFF");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nflash written and verified\n"), std::string::npos) << r.out;

  r = Cli("--simulate --no-pacing --kind 9 --serve-during-erase");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Verifying"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nflash written, not verified (this monitor's read command is not known)\n"),
            std::string::npos)
      << r.out;

  r = Cli("--simulate --kind 9 --verify --no-verify");
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("--verify and --no-verify exclude each other"), std::string::npos) << r.err;
}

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
    EXPECT_NE(r.out.find(" 0 chip erase(s), 0 sector erase(s), 0 flash bytes programmed"), std::string::npos) << r.out;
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

// An S-record file without its end record (cut at a line boundary, or kept
// so) is loaded as before, with a warning of its own on stderr: under
// --check beside the summary, and in a load before the board is spoken to.
TEST_F(CliRun, RomFileWithoutAnEndRecordIsLoadedWithAWarning) {
  const std::string whole = Slurp(Rom(2));
  const size_t end = whole.rfind("S7");
  ASSERT_NE(end, std::string::npos);
  std::ofstream(dir_ / "vadra.rom", std::ios::binary) << whole.substr(0, end);
  const std::string warning =
      "vadra-cli: warning: ROM file vadra.rom has no end record (S7, S8 or S9); it may be cut short\n";

  CliResult r = Cli("--check --kind 2");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, warning);
  EXPECT_NE(r.out.find("\n4096 data bytes\n"), std::string::npos) << r.out;

  r = Cli("--simulate --no-pacing --kind 2 --rom vadra.rom");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, warning);
  EXPECT_NE(r.out.find("\nLoad file completed ...\n"), std::string::npos) << r.out;

  // The whole file says nothing of the kind.
  std::ofstream(dir_ / "vadra.rom", std::ios::binary) << whole;
  r = Cli("--check --kind 2");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(CliRun, UnknownPortAndBadOptionsAreUsageErrors) {
  EXPECT_EQ(Cli("--port LPT1").code, 2);
  EXPECT_EQ(Cli("--kind 0").code, 2);
  EXPECT_EQ(Cli("--bogus").code, 2);
  const CliResult help = Cli("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
}

// Three simulated boards at once: every one completes, and the JSON document
// tells each one's port, kind, outcome, bytes and stage times.
TEST_F(CliRun, SeveralSimulatedBoardsWriteTheirResultsAsJson) {
  Rom(10);
  const CliResult r = Cli("--simulate --boards 3 --no-pacing --kind 10 --json result.json");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(Count(r.out, "] Load file completed ...\n"), 3u) << r.out;
  for (const char* port : {"[sim1] ", "[sim2] ", "[sim3] "}) {
    EXPECT_FALSE(LinesStartingWith(r.out, std::string(port) + "Load file completed").empty()) << port << r.out;
  }

  const nlohmann::json doc = nlohmann::json::parse(Slurp(dir_ / "result.json"), nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << Slurp(dir_ / "result.json");
  EXPECT_EQ(doc.value("exitStatus", -1), 0);
  ASSERT_TRUE(doc.contains("boards") && doc["boards"].is_array());
  ASSERT_EQ(doc["boards"].size(), 3u) << doc.dump(2);
  std::vector<std::string> ports;
  for (const nlohmann::json& b : doc["boards"]) {
    SCOPED_TRACE(b.dump());
    ports.push_back(b.value("port", ""));
    EXPECT_EQ(b.value("kind", 0), 10);
    EXPECT_EQ(b.value("outcome", ""), "done");
    EXPECT_EQ(b.value("exitStatus", -1), 0);
    ASSERT_TRUE(b.contains("reason") && b["reason"].is_string());
    EXPECT_EQ(b["reason"], "");
    EXPECT_EQ(b.value("bytesProgrammed", uint64_t{0}), 4096u);  // the ROM file's data bytes
    ASSERT_TRUE(b.contains("seconds") && b["seconds"].is_object());
    const nlohmann::json& t = b["seconds"];
    double stages = 0;
    for (const char* stage : {"connect", "download", "check", "erase", "program"}) {
      ASSERT_TRUE(t.contains(stage) && t[stage].is_number()) << stage;
      EXPECT_GE(t[stage].get<double>(), 0.0) << stage;
      stages += t[stage].get<double>();
    }
    // Stages that talk to the board take time; the whole load holds them all.
    EXPECT_GT(t["connect"].get<double>(), 0.0);
    EXPECT_GT(t["download"].get<double>(), 0.0);
    EXPECT_GT(t["program"].get<double>(), 0.0);
    ASSERT_TRUE(t.contains("total") && t["total"].is_number());
    EXPECT_GE(t["total"].get<double>(), stages);
  }
  EXPECT_EQ(ports, (std::vector<std::string>{"sim1", "sim2", "sim3"}));
}

// Erase-only and read want no ROM file (the test's directory has none).
TEST_F(CliRun, EraseOnlyAndReadTouchNoRomFile) {
  CliResult r = Cli("--simulate --no-pacing --erase-only");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nFLASH memory erased ....\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Loading vadra.rom"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nflash erased, nothing written\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 chip erase(s), 0 sector erase(s), 0 flash bytes programmed"), std::string::npos) << r.out;

  // 300 bytes: two reads, the second one short. A fresh board's flash is erased.
  const uint32_t base = vadra::sim::Board::FlashOf(9).first;
  r = Cli("--simulate --no-pacing --read " + std::to_string(base + 8) + ":300 --out fresh.bin");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nRead completed ...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nflash untouched\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0 chip erase(s), 0 sector erase(s), 0 flash bytes programmed"), std::string::npos) << r.out;
  EXPECT_EQ(Slurp(dir_ / "fresh.bin"), std::string(300, '\xFF'));

  // Read, but the file cannot be written: the read's own failure.
  r = Cli("--simulate --no-pacing --read 0xC00000:16 --out no-such-dir/x.srec");
  EXPECT_EQ(r.code, 11) << r.out << r.err;
  EXPECT_NE(r.out.find("\nRead memory ERROR...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("cannot write no-such-dir/x.srec"), std::string::npos) << r.err;
}

TEST_F(CliRun, ModeOptionsThatCannotWorkAreUsageErrors) {
  for (const char* args : {"--read 0xC00000 --out x.srec", "--read 0xC00000:0 --out x.srec",
                           "--read 0xFFFFFFFF:2 --out x.srec", "--read 0x:16 --out x.srec",
                           "--read 12a:16 --out x.srec", "--read 0xC00000:16", "--out x.srec",
                           "--read 0xC00000:16 --out x.srec --erase-only", "--erase-only --verify-only",
                           "--verify-only --no-verify", "--read 0xC00000:16 --out x.srec --boards 2",
                           "--read 0xC00000:16 --out x.srec --repeat 2"}) {
    SCOPED_TRACE(args);
    const CliResult r = Cli(std::string("--simulate --no-pacing ") + args);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "");  // refused before any board is spoken to
    EXPECT_FALSE(fs::exists(dir_ / "x.srec"));
  }
  // The last byte of the address space is a range of its own.
  const CliResult r = Cli("--simulate --no-pacing --read 0xFFFFFFFF:1 --out x.srec");
  EXPECT_NE(r.code, 2) << r.out << r.err;
}

// A range of --read that 32-bit addresses cannot hold is refused with its
// reason before any board is spoken to, the whole address space from 0 too:
// its length does not fit a read's count.
TEST_F(CliRun, ReadRangesBeyond32BitsAreRefused) {
  const char* endPast = ": LEN must be at least 1 and the range end within 0xFFFFFFFF";
  const struct {
    const char* range;
    std::string says;
  } cases[] = {
      {"0x0:0x100000000", std::string("--read 0x0:0x100000000: LEN must be at most 0xFFFFFFFF")},
      {"0xC00000:0x100000010", std::string("--read 0xC00000:0x100000010") + endPast},
      {"0x2:0xFFFFFFFF", std::string("--read 0x2:0xFFFFFFFF") + endPast},
      {"0x100000000:1", std::string("--read 0x100000000:1") + endPast},
      {"0:0x10000000000000000", "--read wants ADDR:LEN (hex with 0x, or decimal), not \"0:0x10000000000000000\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const CliResult r = Cli(std::string("--simulate --no-pacing --read ") + c.range + " --out x.srec");
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vadra-cli: " + c.says + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "x.srec"));
  }
}

// Of several faults on one line the first in this order is said: a bad
// --base, the mode options' rules, the range of --read, its one board, the
// port's name. --list-ports and --check heed no mode option at all.
TEST_F(CliRun, TheFirstFaultOfTheLineIsSaid) {
  const struct {
    const char* args;
    const char* err;
  } cases[] = {
      {"--erase-only --verify-only --base zz",
       "--base wants an address (hex with 0x, or decimal) up to 0xFFFFFFFF, not \"zz\""},
      {"--read 1:2 --erase-only --verify-only --no-verify --verify",
       "--read, --erase-only and --verify-only exclude each other"},
      {"--out x.srec --verify-only --no-verify --verify", "--read and --out go together"},
      {"--verify-only --no-verify --verify", "--verify-only and --no-verify exclude each other"},
      {"--read 1 --out x.srec --repeat 2 --port LPT1", "--read wants ADDR:LEN (hex with 0x, or decimal), not \"1\""},
      {"--read 1:2 --out x.srec --repeat 2 --port LPT1", "--read reads one board: one --port, no --boards or --repeat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const CliResult r = Cli(c.args);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_EQ(r.err, std::string("vadra-cli: ") + c.err + "\n");
  }

  const char* modeOptions = " --read 1 --erase-only --verify-only --no-verify --verify --repeat 2";
  CliResult r = Cli(std::string("--list-ports --base zz") + modeOptions);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  Rom(9);
  r = Cli(std::string("--check --kind 9") + modeOptions);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("4096 data bytes"), std::string::npos) << r.out;
}

TEST_F(CliRun, MissingPortIsSaidPlainly) {
  Rom(9);
  const CliResult r = Cli("--port /dev/vadra-no-such-port" + StandIn());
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

// One vadra-sim: a board served on a pty, whose path it prints first, with
// every byte logged when `trace`.
class SimServer : public vadra::testing::PtyBoard {
 public:
  SimServer(int kind, const fs::path& errPath, bool trace = false)
      : PtyBoard(VADRA_SIM, kind, errPath, trace ? std::vector<std::string>{"--trace"} : std::vector<std::string>{}) {}
};

// A port that cannot be used ends the run at once with its reason: no
// wake-up attempt follows (kind 1 would spend 39 s on them, kind 9 8 s).
TEST_F(CliRun, AMissingOrBusyPortFailsAtOnce) {
  SimServer sim(9, dir_ / "sim-err.txt");
  ASSERT_FALSE(sim.Path().empty()) << sim.Log();
  // Another program holds the port as the loader itself would.
  const int holder = open(sim.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  for (int kind : {1, 9}) {
    Rom(kind);
    const std::string monitor = kind == 9 ? StandIn() : "";
    for (const std::string& port : {std::string("/dev/vadra-no-such-port"), sim.Path()}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " on " + port);
      const auto t0 = std::chrono::steady_clock::now();
      const CliResult r = Cli("--kind " + std::to_string(kind) + " --port '" + port + "'" + monitor);
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
      EXPECT_EQ(r.code, 4) << r.out << r.err;
      EXPECT_NE(r.err.find("cannot use port " + port), std::string::npos) << r.err;
      EXPECT_NE(r.out.find("flash untouched"), std::string::npos) << r.out;
    }
  }
  close(holder);
}

// vadra-sim serves a board on a pty: the loader's real termios driver opens
// it by its device path.
TEST_F(CliRun, LoadsABoardServedOnAPty) {
  SimServer sim(9, dir_ / "sim-err.txt");
  ASSERT_FALSE(sim.Path().empty()) << sim.Log();

  Rom(9);
  const CliResult r = Cli("--port '" + sim.Path() + "'" + StandIn());
  sim.Stop();
  EXPECT_EQ(r.code, 0) << r.out << r.err << sim.Log();
  EXPECT_NE(r.out.find("\nLoad file completed ...\n"), std::string::npos) << r.out;
}

// Kinds 9 and 10 carry stand-in monitors: on a real port, without the
// board's own monitor, the load is refused before the port is opened.
TEST_F(CliRun, AStandInMonitorNeverRunsOnAPortBoard) {
  for (int kind : {9, 10}) {
    SCOPED_TRACE(kind);
    SimServer sim(kind, dir_ / "sim-err.txt", true);
    ASSERT_FALSE(sim.Path().empty()) << sim.Log();
    Rom(kind);
    const std::string port = " --kind " + std::to_string(kind) + " --port '" + sim.Path() + "'";
    const CliResult refused = Cli(port);
    EXPECT_EQ(refused.code, 2) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("needs the board's own monitor"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(sim.Log().find("] <-"), std::string::npos) << sim.Log();  // the board's trace: no byte came
    const CliResult loaded = Cli(port + StandIn(kind));
    sim.Stop();
    EXPECT_EQ(loaded.code, 0) << loaded.out << loaded.err;
    EXPECT_NE(loaded.out.find("\nLoad file completed ...\n"), std::string::npos) << loaded.out;
  }
}

// Kinds 9 and 10 know no flash window of their own: a file anywhere passes
// the check. The operator's --flash-range holds every kind to it, for
// --check and for a load, which it refuses before the port is opened; a
// range that is not LO:HI is a usage error.
TEST_F(CliRun, FlashRangeHoldsTheRomFileToIt) {
  vadra::testing::WriteRomFile((dir_ / "high.rom").string(), 0xD00000, 4096);
  const std::string refusal =
      "line 2: data at 0xD00000..0xD0001F lie outside the flash range 0xC00000..0xC7FFFF given with --flash-range";
  for (const char* kind : {"9", "10"}) {
    SCOPED_TRACE(kind);
    CliResult r = Cli(std::string("--check --kind ") + kind + " --rom high.rom");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("4096 data bytes"), std::string::npos) << r.out;
    r = Cli(std::string("--check --kind ") + kind + " --rom high.rom --flash-range 0xC00000:0xC7FFFF");
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(r.out.rfind(refusal, 0), 0u) << r.out;
  }

  SimServer sim(9, dir_ / "sim-err.txt", true);
  ASSERT_FALSE(sim.Path().empty()) << sim.Log();
  const CliResult refused =
      Cli("--port '" + sim.Path() + "' --rom high.rom --flash-range 12582912:0xC7FFFF" + StandIn());
  sim.Stop();
  EXPECT_EQ(refused.code, 9) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("ROM file high.rom: " + refusal), std::string::npos) << refused.err;
  EXPECT_NE(refused.out.find("flash untouched"), std::string::npos) << refused.out;
  EXPECT_EQ(sim.Log().find("] <-"), std::string::npos) << sim.Log();  // the board's trace: no byte came

  // Without a range the file at 0xD00000 loads: nothing says kind 9's
  // flash ends at 0xC7FFFF.
  const CliResult high = Cli("--simulate --no-pacing --rom high.rom");
  EXPECT_EQ(high.code, 0) << high.out << high.err;
  EXPECT_NE(high.out.find("\nLoad file completed ...\n"), std::string::npos) << high.out;
  EXPECT_NE(high.out.find("4096 flash bytes programmed"), std::string::npos) << high.out;

  Rom(9);  // inside the range: it loads
  const CliResult loaded = Cli("--simulate --no-pacing --flash-range 0xC00000:0xC7FFFF");
  EXPECT_EQ(loaded.code, 0) << loaded.out << loaded.err;
  EXPECT_NE(loaded.out.find("\nLoad file completed ...\n"), std::string::npos) << loaded.out;

  for (const char* range : {"0xC00000", "0xC00000:", "0xC80000:0xC7FFFF", "0:0x100000000", "C00000:C7FFFF", "''"}) {
    SCOPED_TRACE(range);
    const CliResult r = Cli(std::string("--check --rom high.rom --flash-range ") + range);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("--flash-range: expected LO:HI, such as 0xC00000:0xC7FFFF"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Several ports at once, two of them unusable in different ways: the good
// boards complete, the table names the failed ones, and the exit status is
// that of the first failing row (in --port order).
TEST_F(CliRun, SeveralPortsCompleteTheGoodBoardsAndReportTheFirstFailure) {
  std::vector<std::unique_ptr<SimServer>> sims;
  for (int kind : {9, 9, 2, 9}) {
    sims.push_back(std::make_unique<SimServer>(kind, dir_ / ("sim-err-" + std::to_string(sims.size()) + ".txt")));
    ASSERT_FALSE(sims.back()->Path().empty()) << sims.back()->Log();
  }
  const std::string missing = "/dev/vadra-no-such-port";
  // In --port order: good, missing, good, a board of another kind, good.
  const std::vector<std::string> ports = {sims[0]->Path(), missing, sims[1]->Path(), sims[2]->Path(),
                                          sims[3]->Path()};
  std::string args;
  for (const std::string& p : ports) args += " --port '" + p + "'";
  Rom(9);
  const CliResult r = Cli(args + StandIn());
  for (auto& sim : sims) sim->Stop();
  EXPECT_EQ(r.code, 4) << r.out << r.err;  // the missing port's row comes first

  for (size_t i : {size_t{0}, size_t{2}, size_t{4}}) {
    EXPECT_FALSE(LinesStartingWith(r.out, "[" + ports[i] + "] Load file completed ...").empty())
        << ports[i] << "\n" << r.out;
  }
  EXPECT_TRUE(LinesStartingWith(r.out, "[" + ports[3] + "] Load file completed").empty()) << r.out;
  EXPECT_NE(r.err.find("[" + missing + "] cannot use port " + missing), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[" + ports[3] + "] no answer from the target"), std::string::npos) << r.err;

  // The summary: a header, then one row per port in --port order.
  const auto header = LinesStartingWith(r.out, "port ");
  ASSERT_EQ(header.size(), 1u) << r.out;
  const size_t tableAt = r.out.find(header[0]);
  std::vector<std::string> rows;
  {
    std::istringstream in(r.out.substr(tableAt));
    std::string line;
    std::getline(in, line);  // the header
    while (rows.size() < ports.size() && std::getline(in, line)) rows.push_back(line);
  }
  ASSERT_EQ(rows.size(), ports.size()) << r.out;
  const char* const outcomes[] = {" done ", " port-unusable ", " done ", " no-connection ", " done "};
  for (size_t i = 0; i < ports.size(); ++i) {
    EXPECT_EQ(rows[i].rfind(ports[i] + " ", 0), 0u) << rows[i];
    EXPECT_NE(rows[i].find(outcomes[i]), std::string::npos) << rows[i];
  }
}

// Load a board on a pty, then read its flash back in a second run (S-records
// and raw) and check it with --verify-only; a second board that was never
// loaded fails the check, and stays as it was (no repair programs it).
TEST_F(CliRun, ReadAndVerifyOnlySeeWhatALoadLeft) {
  SimServer loaded(9, dir_ / "sim-err.txt");
  SimServer fresh(9, dir_ / "sim-err-2.txt");
  ASSERT_FALSE(loaded.Path().empty()) << loaded.Log();
  ASSERT_FALSE(fresh.Path().empty()) << fresh.Log();
  Rom(9);
  const std::string monitor = StandIn();
  const std::string port = "--port '" + loaded.Path() + "'" + monitor;
  CliResult r = Cli(port);
  ASSERT_EQ(r.code, 0) << r.out << r.err << loaded.Log();

  const uint32_t base = vadra::sim::Board::FlashOf(9).first;
  char range[32];
  std::snprintf(range, sizeof range, "0x%X:4096", base);
  for (const char* file : {"back.srec", "back.bin"}) {
    SCOPED_TRACE(file);
    r = Cli(port + " --read " + range + " --out " + file);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nRead completed ...\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Erasing"), std::string::npos) << r.out;
    const std::string theirs = std::string(file) == "back.bin"
                                   ? "back.bin -binary -offset " + std::to_string(base)
                                   : "back.srec";
    const CliResult cmp = Shell("srec_cmp vadra.rom " + theirs + " >out.txt 2>err.txt");
    EXPECT_EQ(cmp.code, 0) << cmp.out << cmp.err;
  }

  // The board's monitor reads: the operator says so with --verify.
  r = Cli(port + " --verify-only --verify");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nVerifying FLASH memory.....\nVerify completed ...\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Erasing"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Load file completed"), std::string::npos) << r.out;

  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    r = Cli("--port '" + fresh.Path() + "'" + monitor + " --verify-only --verify");
    EXPECT_EQ(r.code, 10) << r.out << r.err;
    // Nothing was erased or written: the line says what the check found.
    EXPECT_NE(r.out.find("\nflash untouched, but it differs from the ROM file at 0x"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("4096 bytes differ from the ROM file"), std::string::npos) << r.err;
  }
  fresh.Stop();
  // Its log names no erase, and its last line counts none.
  const std::string log = fresh.Log();
  EXPECT_EQ(log.substr(0, log.find("stopping on")).find("erase"), std::string::npos) << log;
  EXPECT_NE(log.find(", 0 chip erase(s), 0 sector erase(s)"), std::string::npos) << log;
}

}  // namespace
