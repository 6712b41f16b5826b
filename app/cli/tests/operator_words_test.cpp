// What an operator reads when a run cannot go on: the failure in words, one
// hint where a cause is likely, and never an internal result code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "cli_harness.h"
#include "rom_fixture.h"

namespace {

namespace fs = std::filesystem;
using vadra::testing::CliResult;

struct Case {
  const char* name;
  std::string command;  // run in the test's directory, which holds k2.rom
  int code;
  std::string said;  // on stderr
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OperatorWords : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vadra_words_" + std::to_string(getpid()) + "_" + GetParam().name);
    fs::create_directories(dir_);
    vadra::testing::WriteRomFile((dir_ / "k2.rom").string(), 0x400000, 4096);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

const std::string kCli = "'" VADRA_CLI "'";
// A kind 9 board on a pty, where the loader is told it is kind 2: the boot
// firmware answers no kind 2 wake-up.
const std::string kKind9BoardAsKind2 =
    "'" VADRA_SIM "' --kind 9 >pty.txt 2>/dev/null & sim=$!; n=0; until [ -s pty.txt ] || [ $n -ge 100 ]; "
    "do sleep 0.05; n=$((n+1)); done; " +
    kCli + " --port \"$(head -1 pty.txt)\" --kind 2 --rom k2.rom >out.txt 2>err.txt; rc=$?; kill $sim; exit $rc";

TEST_P(OperatorWords, SaysWhatHappenedAndWhatToCheck) {
  const Case& c = GetParam();
  std::string command = c.command;
  if (command.find("out.txt") == std::string::npos) command += " >out.txt 2>err.txt";
  const CliResult r = vadra::testing::ShellIn(dir_, command);
  EXPECT_EQ(r.code, c.code) << r.out << r.err;
  EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("(result "), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, OperatorWords,
    ::testing::Values(
        Case{"NoArguments", kCli, 2, "usage: vadra-cli --port PORT --kind N --rom FILE"},
        Case{"MisspeltOption", kCli + " --prot /dev/ttyUSB0 --kind 2", 2, "\"--prot\"; did you mean --port?"},
        Case{"KindNotANumber", kCli + " --kind abc --simulate", 2, "\"abc\" is not a target kind (a number from 1 to 10)"},
        Case{"MissingPort", kCli + " --port /dev/vadra-no-such-port --kind 2 --rom k2.rom", 4,
             "hint: vadra-cli --list-ports lists the serial devices present"},
        Case{"BoardOfAnotherKind", kKind9BoardAsKind2, 3,
             "hint: check that the board is of kind 2 (--kind), that it is powered, and that its cable is on"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A board whose monitor answers as the board's model does, not as our
// monitor's code: the load goes the protocol's way and says why.
TEST(FastPath, AMonitorWithoutTheFastStageIsSaid) {
  const fs::path dir = fs::temp_directory_path() / ("vadra_words_" + std::to_string(getpid()) + "_model");
  fs::create_directories(dir);
  vadra::testing::WriteRomFile((dir / "k2.rom").string(), 0x400000, 4096);
  const CliResult r = vadra::testing::ShellIn(
      dir, "'" VADRA_SIM "' --kind 2 --model-monitor >pty.txt 2>/dev/null & sim=$!; n=0; "
           "until [ -s pty.txt ] || [ $n -ge 100 ]; do sleep 0.05; n=$((n+1)); done; " +
               kCli + " --port \"$(head -1 pty.txt)\" --kind 2 --rom k2.rom --json r.json >out.txt 2>err.txt; "
                      "rc=$?; kill $sim; exit $rc");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nfast stage not used: the monitor did not answer the offer question; programmed with the "
                       "protocol's frames\n"),
            std::string::npos)
      << r.out;
  const std::string json = vadra::testing::Slurp(dir / "r.json");
  EXPECT_NE(json.find("\"programming\": \"protocol\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"erase\": \"chip\""), std::string::npos) << json;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
