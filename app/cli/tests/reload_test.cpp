// A board reloaded through our monitor's fast stage: the sectors that
// already hold the file are asked for their CRC-32 and left as they are;
// only a sector whose bytes changed is erased and streamed, and --full
// streams every sector again. A load cut off leaves our monitor running,
// and the next one goes on through it. Every load is verified.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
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


// A vadra-cli load of `rom` on `port`, in `dir`, stopped with SIGINT (Ctrl-C)
// once programming has shown `percent`. Its exit status, and -1 when the
// point never came.
int LoadAndInterrupt(const fs::path& dir, const std::string& port, int kind, const std::string& rom, int percent) {
  std::vector<std::string> args = {VADRA_CLI, "--port", port, "--kind", std::to_string(kind), "--rom", rom};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string outPath = (dir / "cut.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, VADRA_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  const std::regex shown("\\nprogress [0-9]+/[0-9]+ \\(([0-9]+)%\\)");
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  for (bool reached = false; !reached;) {
    if (std::chrono::steady_clock::now() > giveUp || waitpid(pid, &status, WNOHANG) == pid) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string out = vadra::testing::Slurp(outPath);
    const size_t programming = out.find("\nLoading " + rom);
    if (programming == std::string::npos) continue;
    const std::string since = out.substr(programming);
    for (auto m = std::sregex_iterator(since.begin(), since.end(), shown); m != std::sregex_iterator(); ++m) {
      reached = reached || std::stoi((*m)[1]) >= percent;
    }
  }
  kill(pid, SIGINT);
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ctrl-C half way through programming leaves the fast stage running at
// 57600, and a pty carries no break to end it. The next run finds it, sends
// it back to our monitor and goes on from what the flash holds: no chip
// erase, the sectors the cut left whole are kept, the rest erased and
// streamed, and the flash verified. A run after that completed load finds
// the monitor at 38400 and streams nothing.
class Resume : public Reload {};

// `size` bytes no block code shrinks, as 32-byte S3 records from `base`: the
// frames in flight at the cut then hold only a few KB of the file.
void WriteRandomRomFile(const std::string& path, uint32_t base, uint32_t size) {
  std::mt19937 random(20270103);
  std::ofstream out(path);
  out << "S00600004844521B\n";
  for (uint32_t at = 0; at < size; at += 32) {
    std::vector<uint8_t> data(32);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    out << vadra::testing::RecordLine(3, base + at, data) << "\n";
  }
  out << "S70500000000FA\n";
}

TEST_P(Resume, ALoadCutOffGoesOnFromWhatTheFlashHolds) {
  constexpr uint32_t kLongRom = 64 * 1024;  // the boot block's four sectors: 16, 8, 8 and 32 KB
  WriteRandomRomFile((dir_ / "long.rom").string(), base_, kLongRom);
  vadra::testing::PtyBoard board(VADRA_SIM, GetParam(), dir_ / "sim.txt", {"--paced"});
  ASSERT_FALSE(board.Path().empty()) << board.Log();
  ASSERT_EQ(LoadAndInterrupt(dir_, board.Path(), GetParam(), (dir_ / "long.rom").string(), 50), 130)
      << vadra::testing::Slurp(dir_ / "cut.txt");

  const auto resumed = [&] {
    const CliResult r = vadra::testing::ShellIn(dir_, "'" VADRA_CLI "' --port '" + board.Path() + "' --kind " +
                                                          std::to_string(GetParam()) +
                                                          " --rom long.rom --json - >out.txt 2>err.txt");
    EXPECT_EQ(r.code, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.out;
    if (doc.is_discarded()) return nlohmann::json{};
    const nlohmann::json& b = doc["boards"][0];
    EXPECT_EQ(b["flash"], "flash written and verified") << r.err;
    EXPECT_EQ(b["path"]["found"], "monitor-running") << r.err;
    EXPECT_NE(r.err.find("\nDEMON already running on target - the load goes on from what its FLASH holds ....\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Loading DEMON"), std::string::npos) << "no monitor download";
    return b;
  };
  const nlohmann::json after = resumed();
  ASSERT_TRUE(after.is_object());
  EXPECT_EQ(after["path"]["erase"], "sectors");
  EXPECT_EQ(after["path"]["sectorsTouched"], 4);
  const int held = after["path"]["sectorsHeld"];
  EXPECT_GE(held, 2) << "half the file was programmed before the cut";
  ASSERT_LT(held, 4);
  EXPECT_EQ(after["path"]["sectorsErased"].size(), size_t(4 - held)) << "only the sectors not yet right";
  // The last sector (32 KB) is more than the frames in flight at the cut hold.
  char last[16];
  std::snprintf(last, sizeof last, "0x%06X", base_ + 0x8000);
  EXPECT_EQ(after["path"]["sectorsErased"].back(), last);
  EXPECT_LT(after["bytesProgrammed"], kLongRom);

  const nlohmann::json again = resumed();
  ASSERT_TRUE(again.is_object());
  EXPECT_EQ(again["path"]["sectorsHeld"], 4);
  EXPECT_EQ(again["bytesProgrammed"], 0);

  board.Stop();
  EXPECT_NE(board.Log().find(", 0 chip erase(s), "), std::string::npos) << board.Log();
}

INSTANTIATE_TEST_SUITE_P(Kinds, Resume, ::testing::Values(2, 8));

}  // namespace
