// vadra-cli with ROM files other than S-records: --check says what it read,
// --format and --base are checked as usage, a binary without its base is
// refused before any port is opened, and a binary loads at its base.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli_harness.h"

namespace {

namespace fs = std::filesystem;

using vadra::testing::CliResult;
using vadra::testing::Slurp;

// Gives each test a directory named after the process and the test, so that tests running side by
// side don't overwrite each other's out.txt and err.txt. Cli() runs the program there and returns
// its exit code and both outputs.
class CliRomFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves dir_ empty. TearDown still runs after a skip, which is why it tests
    // dir_ before removing anything.
    if (!fs::exists(Fixture("rom_C00000.bin"))) GTEST_SKIP() << "fixtures not made (srec_cat or m68k binutils missing)";
    dir_ = fs::temp_directory_path() /
           ("vadra_cli_formats_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  static std::string Fixture(const std::string& name) { return std::string(VADRA_FORMAT_FIXTURES) + "/" + name; }

  CliResult Cli(const std::string& args) {
    // The arguments go through the shell unquoted, so tests put single quotes round the paths
    // themselves.
    return vadra::testing::ShellIn(dir_, "'" VADRA_CLI "' " + args + " >out.txt 2>err.txt");
  }

  fs::path dir_;
};

TEST_F(CliRomFormat, CheckSaysWhatItRead) {
  // The Intel HEX file carries its own addresses and needs no base. The binary gets the same base
  // twice, in hex and in decimal (12582912 is 0xC00000), once with its format recognised and once
  // with it named.
  const struct {
    std::string args;
    const char* first;  // the summary's first line
  } cases[] = {
      {"--rom '" + Fixture("rom_C00000_objcopy.hex") + "'", "read as Intel HEX\n"},
      {"--rom '" + Fixture("rom_C00000.bin") + "' --base 0xC00000", "read as binary\n"},
      {"--rom '" + Fixture("rom_C00000.bin") + "' --format binary --base 12582912", "read as binary\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const CliResult r = Cli("--check " + c.args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // rfind with position 0 matches only at the very start, so the format line has to come first.
    EXPECT_EQ(r.out.rfind(c.first, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("0x00C00000.."), std::string::npos) << r.out;
  }
}

TEST_F(CliRomFormat, FormatAndBaseAreUsageErrors) {
  const std::string hex = "'" + Fixture("rom_C00000_objcopy.hex") + "'";
  const std::string bin = "'" + Fixture("rom_C00000.bin") + "'";
  // G is no hex digit, and 0x100000000 is one past the highest 32-bit address. The last two rows
  // refuse a base for a file that isn't binary, whether --format says so or the file itself shows
  // it.
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"--rom " + bin + " --format bogus", "--format"},
      {"--rom " + bin + " --base 0xC0000G", "--base wants an address"},
      {"--rom " + bin + " --base 0x100000000", "--base wants an address"},
      {"--rom " + bin + " --format ihex --base 0xC00000", "--base applies only to a binary ROM file"},
      {"--rom " + hex + " --base 0xC00000", "--base applies only to a binary ROM file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Both modes must refuse with the same status and message, so the options have to be judged
    // whichever mode is chosen.
    for (const char* mode : {"--check ", "--simulate "}) {
      const CliResult r = Cli(mode + c.args);
      EXPECT_EQ(r.code, 2) << r.out << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
  }
}

TEST_F(CliRomFormat, ABinaryWithoutItsBaseNeverOpensThePort) {
  const std::string bin = "'" + Fixture("rom_C00000.bin") + "'";
  const CliResult check = Cli("--check --rom " + bin);
  // The same complaint ends --check with 1 and a load with 9. --check prints it on standard output
  // and nothing else there.
  EXPECT_EQ(check.code, 1);
  EXPECT_EQ(check.out, "a binary ROM file needs --base ADDR\n");
  // A port that cannot be opened: had the load got that far, its failure
  // would be the port's.
  const CliResult load =
      Cli("--kind 2 --rom '" + Fixture("rom_400000.bin") + "' --port /nonexistent/ttyVADRA");
  // The message is looked for in both outputs joined, so this test doesn't fix which one a load
  // uses; the port's name must be in neither.
  EXPECT_EQ(load.code, 9) << load.out << load.err;
  EXPECT_NE((load.out + load.err).find("a binary ROM file needs --base ADDR"), std::string::npos) << load.out;
  EXPECT_EQ((load.out + load.err).find("ttyVADRA"), std::string::npos) << load.out << load.err;
}

TEST_F(CliRomFormat, ABinaryLoadsAtItsBase) {
  // The file that --check refused without a base in the test above; with the base given, a whole
  // simulated load has to end with 0.
  const CliResult r = Cli("--simulate --kind 9 --rom '" + Fixture("rom_C00000.bin") + "' --base 0xC00000");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
}

}  // namespace
