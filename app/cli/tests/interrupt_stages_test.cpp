// Ctrl-C at every stage of a paced load: whatever the stage, the run ends
// "stopped", exit 130, with the line that says what the board's flash holds,
// and the JSON result carries the same text and the stages' times so far.
// Kinds 2 (our monitor's fast stage), 8 (our monitor, the protocol's flat
// blocks) and 9 (the board's own monitor, chip erase, verify asked for).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_harness.h"
#include "rom_fixture.h"
#include "vadra/sim/board.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vadra::testing::Slurp;

struct KindRun {
  int kind;
  uint32_t romSize;
  std::vector<std::string> extra;  // options besides --simulate --kind --rom
};

void PrintTo(const KindRun& run, std::ostream* os) { *os << "kind " << run.kind; }

// Where the interrupt comes: after the first output line matching `marker`
// (itself after `after`, when set), and the flash states it may leave.
struct StopPoint {
  std::string name;
  std::string after;
  std::function<bool(const std::string&)> marker;
  std::regex flash;
  int tenth = -1;  // programming's tenth, for the bytes check
};

std::function<bool(const std::string&)> Starts(std::string text) {
  return [text](const std::string& line) { return line.rfind(text, 0) == 0; };
}

// A plain progress line ("progress 199/1026 (10%), ...") at `percent` or past it.
std::function<bool(const std::string&)> ProgressAt(int percent) {
  return [percent](const std::string& line) {
    std::smatch m;
    static const std::regex shown("^progress .*\\(([0-9]+)%\\)");
    return std::regex_search(line, m, shown) && std::stoi(m[1]) >= percent;
  };
}

std::vector<StopPoint> StopPoints(bool verifies, bool fastStage) {
  const std::regex untouched("flash untouched");
  std::vector<StopPoint> points = {
      {"connect", "", Starts("Connecting to target"), untouched},
      {"download", "", Starts("Loading DEMON to target"), untouched},
      // A chip erase cut short, or one that ended before the stop was heard;
      // the fast stage erases each sector only as programming reaches it.
      {"erase", "", Starts("Erasing FLASH memory"),
       std::regex("flash untouched|flash erase not confirmed: .*|flash erased, nothing written")},
  };
  for (int t = 0; t <= 9; ++t) {
    const std::string percent = std::to_string(t * 10) + "%";
    points.push_back({"program " + percent, "Erasing FLASH memory", ProgressAt(t * 10),
                      // At the start the fast stage may still be erasing its first sector.
                      t == 0 ? std::regex("flash erased, nothing written|flash erase not confirmed: .*|"
                                          "flash partly written: .*")
                             : std::regex("flash partly written: [0-9]+ of [0-9]+ bytes, first unwritten .*"),
                      t});
  }
  if (verifies) {
    // Written whole, but not proved: never "verified", unless the proof was
    // in before the stop was heard. The fast stage gives each sector's
    // checksum right after its last block, so its verify has nothing left
    // to ask and ends at once.
    points.push_back({"verify", "", Starts("Verifying FLASH memory"),
                      fastStage ? std::regex("flash written, not verified \\(the check was stopped\\)|"
                                             "flash written and verified")
                                : std::regex("flash written, not verified \\(the check was stopped\\)")});
  }
  return points;
}

struct Stopped {
  int code = -1;
  std::string out, err, json;
  bool markerSeen = false;
};

// Runs vadra-cli in `dir` and sends SIGINT once `point` shows in its output.
Stopped RunAndInterrupt(const fs::path& dir, const KindRun& run, const StopPoint& point) {
  fs::create_directories(dir);
  vadra::testing::WriteRomFile((dir / "vadra.rom").string(), vadra::sim::Board::FlashOf(run.kind).first,
                               run.romSize);
  std::vector<std::string> args = {VADRA_CLI, "--simulate", "--kind", std::to_string(run.kind),
                                   "--rom",   (dir / "vadra.rom").string(), "--json", (dir / "result.json").string()};
  args.insert(args.end(), run.extra.begin(), run.extra.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string outPath = (dir / "out.txt").string(), errPath = (dir / "err.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  Stopped s;
  const int spawned = posix_spawn(&pid, VADRA_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return s;
  const auto giveUp = std::chrono::steady_clock::now() + 120s;
  while (!s.markerSeen && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(10ms);
    std::istringstream lines(Slurp(outPath));
    bool reached = point.after.empty();
    for (std::string line; std::getline(lines, line);) {
      if (!reached) {
        reached = line.find(point.after) != std::string::npos;
      } else if (point.marker(line)) {
        s.markerSeen = true;
        break;
      }
    }
    int status = 0;
    if (!s.markerSeen && waitpid(pid, &status, WNOHANG) == pid) {  // ended before the point
      s.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      s.out = Slurp(outPath);
      return s;
    }
  }
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  s.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  s.out = Slurp(outPath);
  s.err = Slurp(errPath);
  s.json = Slurp(dir / "result.json");
  return s;
}

std::string LastLineStartingWith(const std::string& text, const std::string& start) {
  std::istringstream in(text);
  std::string found;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) found = line;
  return found;
}

class InterruptAtEveryStage : public ::testing::TestWithParam<KindRun> {};

TEST_P(InterruptAtEveryStage, EndsWithWhatTheFlashHolds) {
  const KindRun& run = GetParam();
  const bool verifies = true;  // every run here reads the flash back
  const bool fastStage = run.kind <= 8 && std::find(run.extra.begin(), run.extra.end(), "--no-fast") == run.extra.end();
  const std::vector<StopPoint> points = StopPoints(verifies, fastStage);
  const fs::path root = fs::temp_directory_path() /
                        ("vadra_interrupt_" + std::to_string(getpid()) + "_kind" + std::to_string(run.kind));
  // The paced runs mostly wait on the line's rate: all points at once.
  std::vector<Stopped> results(points.size());
  {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < points.size(); ++i) {
      threads.emplace_back([&, i] { results[i] = RunAndInterrupt(root / std::to_string(i), run, points[i]); });
    }
    for (std::thread& t : threads) t.join();
  }
  for (size_t i = 0; i < points.size(); ++i) {
    const StopPoint& p = points[i];
    const Stopped& s = results[i];
    SCOPED_TRACE("kind " + std::to_string(run.kind) + ", Ctrl-C at " + p.name);
    ASSERT_TRUE(s.markerSeen) << s.out;
    const nlohmann::json ended = nlohmann::json::parse(s.json, nullptr, false);
    const bool completed = !ended.is_discarded() && ended.contains("boards") && ended["boards"][0]["outcome"] == "done";
    if (fastStage && p.name == "verify" && (s.code == 0 || completed)) {
      // The load ended before the stop was heard (exit 0), or as it was
      // heard (exit 130): either way the flash is proven.
      EXPECT_TRUE(s.code == 0 || s.code == 130) << s.code;
      EXPECT_EQ(LastLineStartingWith(s.out, "flash "), "flash written and verified") << s.out;
      continue;
    }
    EXPECT_EQ(s.code, 130) << s.out << s.err;
    EXPECT_NE(s.out.find("\nstopped\n"), std::string::npos) << s.out;
    const std::string flash = LastLineStartingWith(s.out, "flash ");
    EXPECT_TRUE(std::regex_match(flash, p.flash)) << "flash line: \"" << flash << "\"\n" << s.out;

    const nlohmann::json doc = nlohmann::json::parse(s.json, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << s.json;
    const nlohmann::json& board = doc["boards"][0];
    EXPECT_EQ(board["outcome"], "stopped");
    EXPECT_EQ(board["flash"], flash);
    EXPECT_GT(board["seconds"]["connect"].get<double>(), 0.0);
    if (p.tenth >= 0) {
      EXPECT_GT(board["seconds"]["program"].get<double>(), 0.0);
      EXPECT_GT(board["seconds"]["erase"].get<double>(), 0.0);
      const uint64_t bytes = board["bytesProgrammed"].get<uint64_t>();
      EXPECT_LT(bytes, run.romSize);
      // A tenth shows once its bytes went out; the board confirms them a
      // block behind at most.
      if (p.tenth >= 2) {
        EXPECT_GE(bytes * 10, uint64_t{run.romSize} * (p.tenth - 1));
      }
    }
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

INSTANTIATE_TEST_SUITE_P(Kinds, InterruptAtEveryStage,
                         ::testing::Values(KindRun{2, 64 * 1024, {}}, KindRun{8, 32 * 1024, {"--no-fast"}},
                                           KindRun{9, 32 * 1024, {"--verify"}}),
                         [](const ::testing::TestParamInfo<KindRun>& info) {
                           return "kind" + std::to_string(info.param.kind);
                         });

}  // namespace
