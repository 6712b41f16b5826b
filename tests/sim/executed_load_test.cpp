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
#include <thread>
#include <vector>

#include "flash_holds.h"
#include "simulated_choice.h"
#include "vadra/base/result_printing.h"
#include "vadra/load/fast_mode.h"
#include "vadra/load/flash_program.h"
#include "vadra/load/flash_verify.h"
#include "vadra/load/monitor_download.h"
#include "vadra/monitors/monitor_images.h"
#include "vadra/rom/rom_check.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/link/stop.h"
#include "vadra/sim/simulated_target.h"
#include "vadra/protocol/connect.h"
#include "vadra/app/load_choice.h"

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

// `kb` KB of bytes no compressor shrinks from `base`, as 32-byte S3 records
// in `path`; returns the bytes.
std::map<uint32_t, uint8_t> RandomRomFile(uint32_t base, uint32_t kb, uint32_t seed, const std::string& path) {
  std::map<uint32_t, uint8_t> rom;
  std::string text = "S00600004844521B\n";
  uint32_t x = seed;
  for (uint32_t at = base; at < base + kb * 1024; at += 32) {
    std::vector<uint8_t> data(32);
    for (uint8_t& b : data) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      b = uint8_t(x);
    }
    for (uint32_t i = 0; i < 32; ++i) rom[at + i] = data[i];
    text += S3Line(at, data);
  }
  std::ofstream(path, std::ios::binary) << text + "S70500000000FA\n";
  return rom;
}

// Writes `bytes` (runs of following addresses) to `path` as S3 records of
// up to 32 bytes.
void WriteRomFile(const std::map<uint32_t, uint8_t>& bytes, const std::string& path) {
  std::string text = "S00600004844521B\n";
  std::vector<uint8_t> data;
  uint32_t first = 0;
  for (auto it = bytes.begin(); it != bytes.end(); ++it) {
    if (data.empty()) first = it->first;
    data.push_back(it->second);
    const auto next = std::next(it);
    if (data.size() == 32 || next == bytes.end() || next->first != it->first + 1) {
      text += S3Line(first, data);
      data.clear();
    }
  }
  std::ofstream(path, std::ios::binary) << text + "S70500000000FA\n";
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
  const LoadChoice choice = testing::SimulatedChoice(kind, target);
  StopRequest stop;
  LoadPass session(LinkSettingsOf(choice), stop, LoadOptionsOf(choice), &view);
  const ConnectResult connected = ConnectTarget(session.board);
  ASSERT_EQ(connected, Found::kBootFirmware) << connected.reason();
  const DownloadResult downloaded = DownloadMonitor(session);
  ASSERT_TRUE(downloaded.ok()) << downloaded.reason();
  ASSERT_EQ(target.State().phase, sim::BoardPhase::Monitor);
  out.framesAfterDownload = target.State().framesHandled;

  const EraseResult erased = EraseFlash(session);
  ASSERT_TRUE(erased.ok()) << erased.reason();
  const auto dir = std::filesystem::temp_directory_path() / ("vadra_executed_load_" + std::to_string(kind));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "vadra.rom").string();
  const auto rom = RomFile(sim::Board::FlashOf(kind).first, path);
  const RomCheck check = CheckRomFile(path.c_str(), session.board.row.romPath);
  ASSERT_TRUE(check.ok) << FormatRomCheckError(check);
  view.maximum = check.ProgressMaximum();
  const ProgramResult programmed = ProgramRomFile(session, check.image);
  ASSERT_TRUE(programmed.ok()) << programmed.reason();
  EXPECT_TRUE(view.restartEnabled);
  const auto holds = FlashHolds(target.board(), kind, rom);
  EXPECT_TRUE(holds);
  out.flashHoldsFile = bool(holds);

  EXPECT_TRUE(RestartReceiver(session));
  // The run command has no reply; wait for the board to have taken it.
  for (int i = 0; i < 200 && target.State().restarts == 0; ++i) stop.PauseMs(10);
  const sim::BoardState state = target.State();
  EXPECT_EQ(state.restarts, 1u);
  EXPECT_EQ(state.lastCall, session.board.row.restartAddress);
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

// A board of `kind` that runs the downloaded monitor as code (or its
// behavioural model), with short erases.
sim::SimulatedTargetOptions BoardRunning(int kind, sim::MonitorModel model = sim::MonitorModel::Executed) {
  sim::SimulatedTargetOptions options;
  options.board.kind = kind;
  options.board.monitor = model;
  options.board.eraseMs = 400;
  options.board.sectorEraseMs = 100;
  return options;
}

// One Start's session on the board, with the view and stop request it
// reports to; MonitorUp connects and downloads as the Start does.
struct StartedSession {
  StartedSession(int kind, sim::SimulatedTarget& target)
      : session(LinkSettingsOf(testing::SimulatedChoice(kind, target)), stop,
                LoadOptionsOf(testing::SimulatedChoice(kind, target)), &view) {}
  ::testing::AssertionResult MonitorUp() {
    const ConnectResult c = ConnectTarget(session.board);
    if (!(c == Found::kBootFirmware)) return ::testing::AssertionFailure() << "connect: " << c.reason();
    const DownloadResult d = DownloadMonitor(session);
    if (!(d == Downloaded::kStarted)) return ::testing::AssertionFailure() << "download: " << d.reason();
    return ::testing::AssertionSuccess();
  }
  QuietView view;
  StopRequest stop;
  LoadPass session;
};

// A load whose programming follows its erase: our monitor offers the fast
// stage, so the board streams, erases only the sectors of the file, proves
// them by their checksums and is back in its monitor for the restart; the
// behavioural monitor does not answer the question and gets the protocol's
// path (a chip erase, 0x84 frames).
struct FastRecord {
  bool fast = false;
  bool chipErase = false;    // an 8F frame went out
  bool programFrames = false; // an 84 or 89 frame went out
  bool holds = false;
  uint32_t restarts = 0;
};

void FastLoad(int kind, sim::MonitorModel model, FastRecord& out) {
  sim::SimulatedTarget target(BoardRunning(kind, model));
  StartedSession started(kind, target);
  ASSERT_TRUE(started.MonitorUp());
  LoadPass& session = started.session;
  QuietView& view = started.view;
  StopRequest& stop = started.stop;
  const auto dir = std::filesystem::temp_directory_path() / ("vadra_fast_load_" + std::to_string(kind));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "vadra.rom").string();
  const auto rom = RomFile(sim::Board::FlashOf(kind).first, path);
  const RomCheck check = CheckRomFile(path.c_str(), session.board.row.romPath);
  ASSERT_TRUE(check.ok) << FormatRomCheckError(check);
  view.maximum = check.ProgressMaximum();

  session.programmingFollows = true;
  const EraseResult erased = EraseFlash(session);
  ASSERT_TRUE(erased.ok()) << erased.reason();
  out.fast = FastModeActive(session);
  const ProgramResult programmed = ProgramRomFile(session, check.image);
  ASSERT_TRUE(programmed.ok()) << programmed.reason();
  const VerifyResult verified = VerifyFlash(session, check.image);
  EXPECT_TRUE(verified.ok()) << verified.reason();
  out.holds = bool(FlashHolds(target.board(), kind, rom));
  EXPECT_TRUE(RestartReceiver(session));
  for (int i = 0; i < 200 && target.State().restarts == 0; ++i) stop.PauseMs(10);
  out.restarts = target.State().restarts;
  for (const sim::LineEvent& e : target.Transcript()) {
    if (e.kind != sim::LineEvent::Kind::Sent || e.side != sim::LineSide::Loader) continue;
    for (size_t i = 0; i + 2 < e.bytes.size(); ++i) {
      if (e.bytes[i] != 0x02 || e.bytes[i + 1] != 0x00) continue;
      out.chipErase |= e.bytes[i + 2] == 0x8F;
      out.programFrames |= e.bytes[i + 2] == 0x84 || e.bytes[i + 2] == 0x89;
    }
  }
}

class FastModeLoad : public ::testing::TestWithParam<int> {};

TEST_P(FastModeLoad, OurMonitorStreamsTheFileAndTheBehaviouralOneGetsTheProtocol) {
  const int kind = GetParam();
  FastRecord ours, theirs;
  FastLoad(kind, sim::MonitorModel::Executed, ours);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(ours.fast);
  EXPECT_TRUE(ours.holds);
  EXPECT_FALSE(ours.chipErase) << "only the file's sectors are erased";
  EXPECT_EQ(ours.restarts, 1u) << "the board is back in its monitor for the restart";

  FastLoad(kind, sim::MonitorModel::Behavioural, theirs);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(theirs.fast);
  EXPECT_TRUE(theirs.holds);
  EXPECT_TRUE(theirs.chipErase);
  EXPECT_TRUE(theirs.programFrames);
  EXPECT_EQ(theirs.restarts, 1u);
}

// The stream on a line that loses and damages characters both ways: frames
// lost whole or in part are sent again by number, and the flash still ends
// equal to the file, proven by the sector checksums.
TEST(FastModeLoad, ALossyLineStillEndsWithTheFileProven) {
  constexpr int kKind = 2;
  sim::SimulatedTarget target(BoardRunning(kKind));
  StartedSession started(kKind, target);
  ASSERT_TRUE(started.MonitorUp());
  LoadPass& session = started.session;

  // 40 KB of bytes no compressor shrinks, across the boot block's sectors.
  const auto path = std::filesystem::temp_directory_path() / "vadra_fast_lossy.rom";
  const auto rom = RandomRomFile(sim::Board::FlashOf(kKind).first, 40, 2463534242u, path.string());
  const RomCheck check = CheckRomFile(path.string().c_str(), session.board.row.romPath);
  ASSERT_TRUE(check.ok) << FormatRomCheckError(check);

  session.programmingFollows = true;
  ASSERT_TRUE(EraseFlash(session).ok());
  ASSERT_TRUE(FastModeActive(session));
  // One character in two thousand lost or damaged each way: a 4 KB frame
  // seldom gets through whole, so the blocks must get smaller.
  target.line().SetFaults(sim::Direction::LoaderToBoard, {0.0003, 0.0002, 7});
  target.line().SetFaults(sim::Direction::BoardToLoader, {0.0003, 0.0002, 8});
  const ProgramResult programmed = ProgramRomFile(session, check.image);
  ASSERT_TRUE(programmed.ok()) << programmed.reason();
  VerifyResult verified = VerifyFlash(session, check.image);
  // A sector a damaged frame spoiled in a way its CRC let pass is erased and
  // streamed again, as the controller's repair round does.
  for (int round = 0; round < 3 && verified == LoadError::kDiffers; ++round) {
    ASSERT_TRUE(ProgramRomFile(session, check.image).ok());
    verified = VerifyFlash(session, check.image);
  }
  EXPECT_TRUE(verified.ok()) << verified.reason();
  EXPECT_GT(session.resends, 0u) << "the faults cost frames";
  target.line().SetFaults(sim::Direction::LoaderToBoard, {});
  target.line().SetFaults(sim::Direction::BoardToLoader, {});
  EXPECT_TRUE(FlashHolds(target.board(), kKind, rom));
}

// The first probe after the rate change lost: the stage is at 57600 and
// takes the second; the load's frames are numbered from its answer.
TEST(FastModeLoad, AProbeLostAfterTheRateChangeStillFindsTheStage) {
  constexpr int kKind = 2;
  sim::SimulatedTarget target(BoardRunning(kKind));
  StartedSession started(kKind, target);
  ASSERT_TRUE(started.MonitorUp());
  LoadPass& session = started.session;
  const auto path = std::filesystem::temp_directory_path() / "vadra_fast_probe_lost.rom";
  const auto rom = RandomRomFile(sim::Board::FlashOf(kKind).first, 8, 1234567u, path.string());
  const RomCheck check = CheckRomFile(path.string().c_str(), session.board.row.romPath);
  ASSERT_TRUE(check.ok) << FormatRomCheckError(check);

  bool rateAsked = false, probeLost = false;
  target.line().SetLostSends(sim::Direction::LoaderToBoard, [&](const uint8_t* data, size_t n) {
    if (n == 10 && data[0] == 0x01 && data[2] == 'B') rateAsked = true;
    if (!rateAsked || probeLost || n != 9 || data[0] != 0x01 || data[2] != 'Q') return false;
    probeLost = true;
    return true;
  });
  session.programmingFollows = true;
  ASSERT_TRUE(EraseFlash(session).ok());
  EXPECT_TRUE(probeLost);
  ASSERT_TRUE(FastModeActive(session)) << session.path.fastStageNotTaken;
  EXPECT_EQ(session.board.link->settings.baudRate, 57600);
  const ProgramResult programmed = ProgramRomFile(session, check.image);
  ASSERT_TRUE(programmed.ok()) << programmed.reason();
  EXPECT_TRUE(VerifyFlash(session, check.image).ok());
  EXPECT_TRUE(FlashHolds(target.board(), kKind, rom));
}

// Exit in the middle of the stream leaves the board in the fast stage at
// 57600; the next Start's connect begins with a break, which sends the stage
// back to the monitor at 38400, where an Exit in the protocol's path leaves
// the board too.
TEST(FastModeLoad, AnExitMidStreamLeavesTheMonitorRunningForTheNextStart) {
  constexpr int kKind = 4;
  sim::SimulatedTargetOptions options = BoardRunning(kKind);
  options.pacing = true;  // the stream takes its time, so the Exit comes in the middle
  sim::SimulatedTarget target(options);
  const auto dir = std::filesystem::temp_directory_path() / "vadra_fast_exit";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "vadra.rom").string();
  RandomRomFile(sim::Board::FlashOf(kKind).first, 48, 88172645u, path);
  {
    StartedSession started(kKind, target);
    ASSERT_TRUE(started.MonitorUp());
    LoadPass& session = started.session;
    StopRequest& stop = started.stop;
    const RomCheck check = CheckRomFile(path.c_str(), session.board.row.romPath);
    ASSERT_TRUE(check.ok);
    session.programmingFollows = true;
    ASSERT_TRUE(EraseFlash(session).ok());
    ASSERT_TRUE(FastModeActive(session));
    std::thread exitLater([&] {
      stop.PauseMs(2000);
      stop.Request();
    });
    const ProgramResult programmed = ProgramRomFile(session, check.image);
    exitLater.join();
    EXPECT_EQ(programmed.reason(), "stopped");
  }  // the session ends and the port closes, as after Exit

  // The next Start: its connect begins with a break. The monitor at 38400
  // does not answer the wake-up, as after an Exit in the protocol's path,
  // but it is the monitor that runs, at its rate, and not the stage.
  StartedSession next(kKind, target);
  LoadPass& session = next.session;
  // What the connect reports is not the point here; the line it leaves is.
  static_cast<void>(ConnectTarget(session.board));
  ASSERT_TRUE(session.board.link);
  EXPECT_EQ(ProbeBaud(*session.board.link, 38400), 38400) << "the monitor answers its ping";
}

// A sector verify finds differing (a cell that lost a bit after it was
// written) is erased and streamed again, that sector alone, and the second
// verify proves the flash.
TEST(FastModeLoad, ASectorThatDiffersIsErasedAndStreamedAgain) {
  constexpr int kKind = 2;
  sim::SimulatedTarget target(BoardRunning(kKind));
  StartedSession started(kKind, target);
  ASSERT_TRUE(started.MonitorUp());
  LoadPass& session = started.session;
  const uint32_t base = sim::Board::FlashOf(kKind).first;
  const auto path = std::filesystem::temp_directory_path() / "vadra_fast_redo.rom";
  const auto rom = RandomRomFile(base, 40, 77u, path.string());
  const RomCheck check = CheckRomFile(path.string().c_str(), session.board.row.romPath);
  ASSERT_TRUE(check.ok);
  // The flash gets an earlier build first, one byte different in the 8 KB
  // sector at 0x404000.
  auto earlier = rom;
  const uint32_t spoilt = base + 0x5001;
  earlier[spoilt] = uint8_t(rom.at(spoilt) & (rom.at(spoilt) - 1));
  const auto earlierPath = std::filesystem::temp_directory_path() / "vadra_fast_redo_earlier.rom";
  WriteRomFile(earlier, earlierPath.string());
  const RomCheck earlierCheck = CheckRomFile(earlierPath.string().c_str(), session.board.row.romPath);
  ASSERT_TRUE(earlierCheck.ok);
  session.programmingFollows = true;
  ASSERT_TRUE(EraseFlash(session).ok());
  ASSERT_TRUE(ProgramRomFile(session, earlierCheck.image).ok());

  const VerifyResult first = VerifyFlash(session, check.image);
  ASSERT_EQ(first, LoadError::kDiffers);
  EXPECT_EQ(first.reason(), "1 sector differs from the ROM file: 0x404000..0x405FFF");
  EXPECT_TRUE(session.flash.needsErase);

  target.line().ClearTranscript();
  ASSERT_TRUE(ProgramRomFile(session, check.image).ok());
  EXPECT_TRUE(VerifyFlash(session, check.image).ok());
  EXPECT_TRUE(FlashHolds(target.board(), kKind, rom));
  size_t erases = 0;
  for (const sim::LineEvent& e : target.Transcript()) {
    if (e.kind != sim::LineEvent::Kind::Sent || e.side != sim::LineSide::Loader) continue;
    for (size_t i = 0; i + 4 < e.bytes.size(); ++i)
      erases += e.bytes[i] == 0x01 && e.bytes[i + 2] == 'E' && e.bytes[i + 3] == 0 && e.bytes[i + 4] == 4;
  }
  EXPECT_EQ(erases, 1u) << "that sector alone";
}

INSTANTIATE_TEST_SUITE_P(Kinds, FastModeLoad, ::testing::Range(1, 9),
                         [](const auto& info) { return "kind" + std::to_string(info.param); });

}  // namespace
}  // namespace vadra
