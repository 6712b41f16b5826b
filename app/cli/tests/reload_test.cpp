// A board reloaded through our monitor's fast stage: the sectors that
// already hold the file are asked for their CRC-32 and left as they are;
// only a sector whose bytes changed is erased and streamed, and --full
// streams every sector again. Every load is verified.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

constexpr uint32_t kRomSize = 32 * 1024;  // three sectors of the chip's boot block map

class Reload : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vadra_reload_" + std::to_string(getpid()) + "_" + std::to_string(GetParam()));
    fs::create_directories(dir_);
    base_ = vadra::sim::Board::FlashOf(GetParam()).first;
    vadra::testing::WriteRomFile((dir_ / "a.rom").string(), base_, kRomSize);
    // The same file with 32 bytes changed at base + 0x5000.
    std::ifstream in(dir_ / "a.rom");
    std::ofstream out(dir_ / "b.rom");
    const uint32_t changed = base_ + 0x5000;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("S3", 0) == 0 && std::stoul(line.substr(4, 8), nullptr, 16) == changed) {
        line = vadra::testing::RecordLine(3, changed, std::vector<uint8_t>(32, 0x11));
      }
      out << line << "\n";
    }
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // One verified load of `rom` on the board's pty; its result document.
  nlohmann::json Load(const std::string& port, const std::string& rom, const std::string& extra = "") {
    const CliResult r = vadra::testing::ShellIn(dir_, "'" VADRA_CLI "' --port '" + port + "' --kind " +
                                                          std::to_string(GetParam()) + " --rom " + rom +
                                                          " --restart --json - " + extra + " >out.txt 2>err.txt");
    EXPECT_EQ(r.code, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.out;
    if (doc.is_discarded()) return {};
    EXPECT_EQ(doc["boards"][0]["flash"], "flash written and verified") << r.err;
    return doc["boards"][0];
  }
  fs::path dir_;
  uint32_t base_ = 0;
};

TEST_P(Reload, StreamsOnlyTheSectorsThatChanged) {
  vadra::testing::PtyBoard board(VADRA_SIM, GetParam(), dir_ / "sim.txt");
  ASSERT_FALSE(board.Path().empty()) << board.Log();

  nlohmann::json first = Load(board.Path(), "a.rom");
  EXPECT_EQ(first["path"]["sectorsHeld"], 0);
  EXPECT_EQ(first["path"]["sectorsTouched"], 3);
  EXPECT_EQ(first["bytesProgrammed"], kRomSize);

  nlohmann::json same = Load(board.Path(), "a.rom");
  EXPECT_EQ(same["path"]["sectorsHeld"], 3);
  EXPECT_EQ(same["path"]["sectorsErased"].size(), 0u);
  EXPECT_EQ(same["bytesProgrammed"], 0);

  // The change lies in the sector from 0x4000 (8 KB): only that one goes again.
  nlohmann::json changed = Load(board.Path(), "b.rom");
  EXPECT_EQ(changed["path"]["sectorsHeld"], 2);
  char sector[16];
  std::snprintf(sector, sizeof sector, "0x%06X", base_ + 0x4000);
  EXPECT_EQ(changed["path"]["sectorsErased"], nlohmann::json::array({sector}));
  EXPECT_EQ(changed["bytesProgrammed"], 8 * 1024);

  nlohmann::json full = Load(board.Path(), "b.rom", "--full");
  EXPECT_EQ(full["path"]["sectorsHeld"], 0);
  EXPECT_EQ(full["path"]["sectorsErased"].size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Reload, ::testing::Values(2, 8));

// vadra-sim --flash-image: a board that starts with the flash another one
// left (--dump-flash), as a real board keeps it across power cycles.
TEST_P(Reload, ABoardStartsWithTheFlashItIsGiven) {
  const std::string image = (dir_ / "flash.bin").string();
  {
    vadra::testing::PtyBoard first(VADRA_SIM, GetParam(), dir_ / "sim1.txt", {"--dump-flash", image});
    ASSERT_FALSE(first.Path().empty()) << first.Log();
    Load(first.Path(), "a.rom");
  }  // stopped: its flash is written out
  ASSERT_EQ(fs::file_size(image), vadra::sim::Board::FlashOf(GetParam()).size);
  vadra::testing::PtyBoard second(VADRA_SIM, GetParam(), dir_ / "sim2.txt", {"--flash-image", image});
  ASSERT_FALSE(second.Path().empty()) << second.Log();
  nlohmann::json reload = Load(second.Path(), "a.rom");
  EXPECT_EQ(reload["path"]["sectorsHeld"], 3);
  EXPECT_EQ(reload["bytesProgrammed"], 0);

  // A file that is not a whole flash of the kind is refused.
  const CliResult wrong = vadra::testing::ShellIn(
      dir_, "head -c 100 flash.bin >short.bin; '" VADRA_SIM "' --kind " + std::to_string(GetParam()) +
                " --flash-image short.bin >out.txt 2>err.txt");
  EXPECT_EQ(wrong.code, 1);
  EXPECT_NE(wrong.err.find("the flash image short.bin holds 100 bytes"), std::string::npos) << wrong.err;
}

}  // namespace
