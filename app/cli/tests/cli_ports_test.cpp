// vadra-cli's habits around ports and runs that change nothing: the default
// port ($VADRA_PORT), --port auto among boards and silent ptys, one device
// named twice, --identify on the boot firmware, --dry-run and -v / -vv,
// against the simulated board in-process and vadra-sim on ptys.
// (identify_sim_test.cpp asks a running monitor, which a pty cannot tell
// from the boot firmware: it carries no line rate.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "pty_boards.h"
#include "rom_fixture.h"
#include "vadra/sim/board.h"

namespace {

namespace fs = std::filesystem;

using vadra::testing::CliResult;
using vadra::testing::PtyBoard;
using vadra::testing::SilentPty;

class CliPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = fs::temp_directory_path() / ("vadra_ports_" + std::to_string(getpid()) + "_" + name);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // vadra-cli in the test's directory, `env` (NAME=value ...) before it.
  CliResult Cli(const std::string& args, const std::string& env = "") {
    return Shell("env -u VADRA_PORT " + env + " '" VADRA_CLI "' " + args + " >out.txt 2>err.txt");
  }
  CliResult Shell(const std::string& command) { return vadra::testing::ShellIn(dir_, command); }

  void Rom(int kind) {
    vadra::testing::WriteRomFile((dir_ / "vadra.rom").string(), vadra::sim::Board::FlashOf(kind).first, 4096);
  }
  // The kind's carried monitor image as a file, given as the board's own.
  std::string OwnMonitor(int kind) {
    const std::string file = "kind" + std::to_string(kind) + "-monitor.s19";
    const CliResult w = Shell("'" VADRA_SIM "' --kind " + std::to_string(kind) + " --write-monitor " + file +
                              " >out.txt 2>err.txt");
    EXPECT_EQ(w.code, 0) << w.err;
    return " --monitor " + file;
  }
  PtyBoard* Board(int kind, std::vector<std::string> extra = {}) {
    boards_.push_back(std::make_unique<PtyBoard>(VADRA_SIM, kind, dir_ / ("sim-" + std::to_string(boards_.size()) + ".txt"),
                                                 std::move(extra)));
    EXPECT_FALSE(boards_.back()->Path().empty()) << boards_.back()->Log();
    return boards_.back().get();
  }

  fs::path dir_;
  std::vector<std::unique_ptr<PtyBoard>> boards_;
};

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The one board among silent ptys and a missing device is found, named,
// and loaded: the probe's wake-up leaves it where a never-probed board is.
TEST_F(CliPorts, AutoPortFindsAndLoadsTheOneBoardThatAnswers) {
  for (int kind : {2, 9}) {
    SCOPED_TRACE(kind);
    SilentPty silent1, silent2;
    const PtyBoard* board = Board(kind);
    Rom(kind);
    const std::string env = "VADRA_COM1='" + silent1.Path() + "' VADRA_COM2='" + board->Path() + "' VADRA_COM3='" +
                            silent2.Path() + "' VADRA_COM4=/dev/vadra-no-such-port";
    const CliResult r = Cli("-p auto -k " + std::to_string(kind) + " -r vadra.rom -v" +
                                (kind == 9 ? OwnMonitor(9) : std::string()),
                            env);
    EXPECT_EQ(r.code, 0) << r.out << r.err << board->Log();
    EXPECT_EQ(r.out.rfind("port auto: COM2 (" + board->Path() + ") answered\n", 0), 0u) << r.out;
    EXPECT_TRUE(Has(r.out, "\nLoad file completed ...\n")) << r.out;
    EXPECT_TRUE(Has(r.err, "port auto: COM1 (" + silent1.Path() + ") silent")) << r.err;
    EXPECT_TRUE(Has(r.err, "port auto: COM4 (/dev/vadra-no-such-port) skipped: ")) << r.err;
  }
}

TEST_F(CliPorts, AutoPortRefusesUnlessExactlyOneBoardAnswers) {
  SilentPty silent;
  const PtyBoard* first = Board(9);
  const PtyBoard* second = Board(9);
  Rom(9);
  const std::string monitor = OwnMonitor(9);
  const CliResult two = Cli("--port auto" + monitor, "VADRA_COM1='" + first->Path() + "' VADRA_COM2='" + silent.Path() +
                                                         "' VADRA_COM3='" + second->Path() + "'");
  EXPECT_EQ(two.code, 2) << two.out << two.err;
  EXPECT_TRUE(Has(two.err, "port auto: boards answered on COM1 (" + first->Path() + ") and COM3 (" + second->Path() +
                               "); name one with --port"))
      << two.err;
  EXPECT_EQ(two.out, "");
  for (const auto& board : boards_) EXPECT_FALSE(Has(board->Log(), "monitor started")) << board->Log();

  const CliResult none = Cli("--port auto" + monitor, "VADRA_COM1='" + silent.Path() + "'");
  EXPECT_EQ(none.code, 3) << none.out << none.err;
  EXPECT_TRUE(Has(none.err, "port auto: no board answered on ")) << none.err;
  EXPECT_TRUE(Has(none.err, "COM1 (" + silent.Path() + ")")) << none.err;

  const CliResult mixed = Cli("--port auto --port COM2" + monitor);
  EXPECT_EQ(mixed.code, 2) << mixed.err;
  EXPECT_TRUE(Has(mixed.err, "--port auto finds one board: no other --port beside it")) << mixed.err;
}

// One device named twice, by the same name, through $VADRA_COMn or through
// a link, is a usage error before any port opens.
TEST_F(CliPorts, OneDeviceNamedTwiceIsRefusedUpFront) {
  SilentPty device;
  const std::string p = device.Path();
  fs::create_symlink(p, dir_ / "link");
  const std::string link = (dir_ / "link").string();
  struct Case {
    std::string args, env, error;
  } cases[] = {
      {"--port '" + p + "' --port '" + p + "'", "", "port \"" + p + "\" given twice"},
      {"--port COM1 --port '" + p + "'", "VADRA_COM1='" + p + "'", "ports \"COM1\" and \"" + p + "\" are the same device"},
      {"--port '" + link + "' -p '" + p + "'", "", "ports \"" + link + "\" and \"" + p + "\" are the same device"},
  };
  Rom(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto t0 = std::chrono::steady_clock::now();
    const CliResult r = Cli(c.args + OwnMonitor(9), c.env);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, c.error)) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Without --port the port is $VADRA_PORT, and COM1 when that is not set.
TEST_F(CliPorts, VadraPortNamesThePortWhenNoneIsGiven) {
  const PtyBoard* board = Board(9);
  Rom(9);
  const std::string monitor = OwnMonitor(9);
  const CliResult loaded = Cli(monitor, "VADRA_PORT='" + board->Path() + "'");
  EXPECT_EQ(loaded.code, 0) << loaded.out << loaded.err;
  EXPECT_TRUE(Has(loaded.out, "\nLoad file completed ...\n")) << loaded.out;

  const CliResult com1 = Cli(monitor, "VADRA_COM1=/dev/vadra-no-such-port");
  EXPECT_EQ(com1.code, 4) << com1.out << com1.err;
  EXPECT_TRUE(Has(com1.err, "cannot use port COM1")) << com1.err;
}

// On the boot firmware --identify connects, says so and changes nothing:
// no download, no erase, no programming (our monitor on 2, the board's own
// on a strict kind 9).
TEST_F(CliPorts, IdentifyFindsTheBootFirmwareAndChangesNothing) {
  for (const char* board : {"-k 2", "-k 9 --strict-monitor"}) {
    SCOPED_TRACE(board);
    const CliResult r = Cli(std::string("--simulate --no-pacing --identify --json id.json ") + board);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "\nidentify: the boot firmware answered the wake-up; no monitor runs\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nflash untouched\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "0 chip erase(s), 0 sector erase(s), 0 flash bytes programmed")) << r.out;
    EXPECT_FALSE(Has(r.out, "Loading DEMON")) << r.out;
    const nlohmann::json doc = nlohmann::json::parse(vadra::testing::Slurp(dir_ / "id.json"));
    EXPECT_EQ(doc["boards"][0]["identify"]["answered"], "boot-firmware") << doc.dump(2);
    EXPECT_EQ(doc["boards"][0]["outcome"], "done");
  }
  // No monitor is sent, so a kind 9 board needs none given.
  const PtyBoard* board = Board(9);
  const CliResult pty = Cli("--identify -p '" + board->Path() + "'");
  EXPECT_EQ(pty.code, 0) << pty.out << pty.err;
  EXPECT_TRUE(Has(pty.out, "identify: the boot firmware answered")) << pty.out;
}

// --dry-run: the connect, the monitor download and the ROM file's check,
// then the end before the erase, with the flash untouched.
TEST_F(CliPorts, DryRunStopsBeforeTheErase) {
  for (const char* board : {"-k 2", "-k 9 --strict-monitor"}) {
    SCOPED_TRACE(board);
    Rom(board[3] - '0');
    const CliResult r = Cli(std::string("--simulate --no-pacing --dry-run ") + board);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "\nLoading DEMON to target .... \n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nflash untouched\ndry run: stopped before the erase; flash untouched\n")) << r.out;
    EXPECT_FALSE(Has(r.out, "Erasing")) << r.out;
    EXPECT_TRUE(Has(r.out, "0 chip erase(s), 0 sector erase(s), 0 flash bytes programmed")) << r.out;
  }
  // The ROM file's check is part of it: a file the kind cannot take fails it.
  Rom(9);
  const CliResult faulty = Cli("--simulate --no-pacing --dry-run -k 2");
  EXPECT_EQ(faulty.code, 9) << faulty.out << faulty.err;
  EXPECT_FALSE(Has(faulty.out, "dry run:")) << faulty.out;
}

TEST_F(CliPorts, IdentifyAndDryRunExcludeTheOtherModes) {
  const std::string error =
      "--identify and --dry-run exclude each other and --read, --erase-only, --verify-only, --check and --list-ports";
  for (const char* mode : {"--identify", "--dry-run"}) {
    for (const char* other : {"--read 0:4 --out x.srec", "--erase-only", "--verify-only", "--check", "--list-ports"}) {
      SCOPED_TRACE(std::string(mode) + " " + other);
      const CliResult r = Cli(std::string("--simulate ") + mode + " " + other);
      EXPECT_EQ(r.code, 2) << r.out << r.err;
      EXPECT_TRUE(Has(r.err, error)) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
  const CliResult both = Cli("--simulate --identify --dry-run");
  EXPECT_EQ(both.code, 2);
  EXPECT_TRUE(Has(both.err, error)) << both.err;
  // A restart would change what identify is to leave as it found it.
  const CliResult restart = Cli("--simulate --identify --restart");
  EXPECT_EQ(restart.code, 2);
  EXPECT_TRUE(Has(restart.err, "--identify changes nothing on the board: not with --restart")) << restart.err;
}

// -v says the plan, the board's refusals and the frames sent again as they
// happen, and where the load waits; -vv each frame and answer too; -q
// silences both.
TEST_F(CliPorts, VerboseLevelsTellTheLoadOnStderr) {
  const PtyBoard* board = Board(9, {"--nak-frame", "3"});
  Rom(9);
  const CliResult v = Cli("-p '" + board->Path() + "' -v" + OwnMonitor(9));
  // The refused frame went again, and nothing read the flash back.
  EXPECT_EQ(v.code, 13) << v.out << v.err;
  EXPECT_TRUE(Has(v.out, "not verified, and 1 frame had to be sent again")) << v.out;
  EXPECT_TRUE(Has(v.err, "port " + board->Path() + ", kind 9 (load): wake-up by the kind 9 message")) << v.err;
  EXPECT_TRUE(Has(v.err, "the board's own monitor")) << v.err;
  EXPECT_TRUE(Has(v.err, "\n< NAK: the board refused\n")) << v.err;
  EXPECT_TRUE(Has(v.err, " sent again\n")) << v.err;
  EXPECT_TRUE(Has(v.err, "\nwaiting for the erase to end")) << v.err;
  EXPECT_FALSE(Has(v.err, "\n> 0x")) << v.err;

  const CliResult vv = Cli("--simulate --no-pacing -vv");
  EXPECT_EQ(vv.code, 0) << vv.err;
  EXPECT_TRUE(Has(vv.err, "\n> 0x89 program, ")) << vv.err;
  EXPECT_TRUE(Has(vv.err, "\n< ACK\n")) << vv.err;

  const CliResult quiet = Cli("--simulate --no-pacing -vv -q");
  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
