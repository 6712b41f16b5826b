// Whole loads of every 68000-family kind with the carried monitor image
// running as 68010 code on the simulated board: connect, monitor download,
// erase, programming and restart through the loader's own stages. The same
// load with the board's behavioural monitor must put the same bytes on the
// line both ways, and the flash must end up holding the ROM file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "flash_holds.h"
#include "simulated_choice.h"
#include "vadra/image/flash_program.h"
#include "vadra/image/monitor_download.h"
#include "vadra/image/monitor_images.h"
#include "vadra/image/rom_check.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/link/stop.h"
#include "vadra/sim/simulated_target.h"
#include "vadra/target/connect.h"
#include "vadra/target/target_session.h"

namespace vadra {
namespace {

using testing::FlashHolds;

// The loader window's part in programming, reduced to what the stages need.
class QuietView : public LoadView {
 public:
  void ToggleActivityLamp() override {}
  void SetProgressPosition(int32_t) override {}
  int32_t ProgressMaximum() const override { return maximum; }
  void EnableRestartButton() override { restartEnabled = true; }
  int32_t maximum = 100;
  bool restartEnabled = false;
};

uint8_t PatternByte(uint32_t a) { return uint8_t(a * 13 + 5); }

std::string S3Line(uint32_t address, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes{uint8_t(data.size() + 5), uint8_t(address >> 24), uint8_t(address >> 16),
                             uint8_t(address >> 8), uint8_t(address)};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  bytes.push_back(uint8_t(~sum));
  std::string line = "S3";
  char hex[3];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    line += hex;
  }
  return line + "\n";
}

// A small ROM file at the start of the kind's flash, returned as its bytes:
// 15-byte records from an odd address (blocks with an odd first byte and one
// with an even last byte, so the monitor merges at both ends), then after a
// gap 32-byte records.
std::map<uint32_t, uint8_t> RomFile(uint32_t base, const std::string& path) {
  std::string text = "S00600004844521B\n";
  std::map<uint32_t, uint8_t> bytes;
  auto run = [&](uint32_t start, uint32_t size, int count) {
    for (int r = 0; r < count; ++r) {
      std::vector<uint8_t> data;
      for (uint32_t i = 0; i < size; ++i) {
        const uint32_t a = start + uint32_t(r) * size + i;
        data.push_back(PatternByte(a));
        bytes[a] = data.back();
      }
      text += S3Line(start + uint32_t(r) * size, data);
    }
  };
  run(base + 1, 15, 31);
  run(base + 0x1000, 32, 16);
  text += "S503002FCD\nS70500000000FA\n";
  std::ofstream(path, std::ios::binary) << text;
  return bytes;
}

// What one load put on the line, each way, and what it left behind.
struct LoadRecord {
  std::vector<uint8_t> fromLoader, fromBoard;
  bool flashHoldsFile = false;
  uint32_t framesAfterDownload = 0, framesAtEnd = 0;
};

void Load(int kind, sim::MonitorModel model, LoadRecord& out) {
  sim::SimulatedTargetOptions options;
  options.board.kind = kind;
  options.board.monitor = model;
  // Short enough for a quick test, long enough that the status comes well
  // after the monitor's first answer.
  options.board.eraseMs = 400;
  sim::SimulatedTarget target(options);
  QuietView view;

  // One session, as a Start makes it from the port window's choice.
  const SessionChoice choice = testing::SimulatedChoice(kind, target);
  StopRequest stop;
  TargetSession session(choice, stop, &view);
  const ConnectResult connected = ConnectTarget(session);
  ASSERT_EQ(connected.value(), 1) << connected.reason;
  const DownloadResult downloaded = DownloadMonitor(session);
  ASSERT_EQ(downloaded.value(), 0) << downloaded.reason;
  ASSERT_EQ(target.State().phase, sim::BoardPhase::Monitor);
  out.framesAfterDownload = target.State().framesHandled;

  const EraseResult erased = EraseFlash(session);
  ASSERT_EQ(erased.value(), 0) << erased.reason;
  const auto dir = std::filesystem::temp_directory_path() / ("vadra_executed_load_" + std::to_string(kind));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "vadra.rom").string();
  const auto rom = RomFile(sim::Board::FlashOf(kind).first, path);
  const RomCheck check = CheckRomFile(path.c_str(), session.row.romPath);
  ASSERT_TRUE(check.ok) << FormatRomCheckError(check);
  view.maximum = check.ProgressMaximum();
  const ProgramResult programmed = ProgramRomFile(session, check.image);
  ASSERT_EQ(programmed.value(), 0) << programmed.reason;
  EXPECT_TRUE(view.restartEnabled);
  const auto holds = FlashHolds(target.board(), kind, rom);
  EXPECT_TRUE(holds);
  out.flashHoldsFile = bool(holds);

  EXPECT_TRUE(RestartReceiver(session));
  // The run command has no reply; wait for the board to have taken it.
  for (int i = 0; i < 200 && target.State().restarts == 0; ++i) stop.PauseMs(10);
  const sim::BoardState state = target.State();
  EXPECT_EQ(state.restarts, 1u);
  EXPECT_EQ(state.lastCall, session.row.restartAddress);
  out.framesAtEnd = state.framesHandled;

  for (const sim::LineEvent& e : target.Transcript()) {
    if (e.kind != sim::LineEvent::Kind::Sent) continue;
    auto& to = e.side == sim::LineSide::Loader ? out.fromLoader : out.fromBoard;
    to.insert(to.end(), e.bytes.begin(), e.bytes.end());
  }
}

class ExecutedLoad : public ::testing::TestWithParam<int> {};

TEST_P(ExecutedLoad, ProgramsTheFileWithTheSameLineAsTheBehaviouralMonitor) {
  const int kind = GetParam();
  LoadRecord executed, behavioural;
  Load(kind, sim::MonitorModel::Executed, executed);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(executed.flashHoldsFile);
  // Once the code runs the board's own frame reader no longer sees the line.
  EXPECT_EQ(executed.framesAtEnd, executed.framesAfterDownload);

  Load(kind, sim::MonitorModel::Behavioural, behavioural);
  if (HasFatalFailure()) return;
  EXPECT_GT(behavioural.framesAtEnd, behavioural.framesAfterDownload);
  EXPECT_EQ(executed.fromLoader, behavioural.fromLoader) << "the loader sent other bytes";
  EXPECT_EQ(executed.fromBoard, behavioural.fromBoard) << "the board answered otherwise";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExecutedLoad, ::testing::Range(1, 9),
                         [](const auto& info) { return "kind" + std::to_string(info.param); });

}  // namespace
}  // namespace vadra
