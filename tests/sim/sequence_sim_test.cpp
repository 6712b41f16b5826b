// The load sequence with the loader's own stages against a simulated board:
// the final rows of the state table, a second Start after Done for every
// kind, two boards loaded at once, Exit in every stage, and a ROM file that
// must not cost the board its flash.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "recording_view.h"
#include "simulated_choice.h"
#include "rom_fixture.h"
#include "vadra/app/load_controller.h"
#include "vadra/app/load_stages.h"
#include "vadra/app/status_texts.h"
#include "vadra/load/flash_program.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/link/port.h"
#include "vadra/link/stop.h"
#include "vadra/sim/simulated_target.h"
#include "vadra/app/load_choice.h"

namespace vadra {
namespace {

using namespace std::chrono_literals;
namespace st = status;
using testing::RecordingView;


// The board's whole flash holds the fixture's bytes at first..first+size-1
// and is erased everywhere else.
::testing::AssertionResult FlashHoldsRom(const sim::Board& board, int kind, uint32_t size) {
  const sim::Board::Region flash = sim::Board::FlashOf(kind);
  std::vector<uint8_t> have;
  if (!board.Peek(flash.first, flash.size, have)) return ::testing::AssertionFailure() << "no flash";
  for (uint32_t i = 0; i < flash.size; ++i) {
    const uint8_t want = i < size ? testing::RomByte(flash.first + i) : 0xFF;
    if (have[i] != want) {
      return ::testing::AssertionFailure() << "kind " << kind << ": flash at 0x" << std::hex << flash.first + i
                                           << " holds 0x" << int(have[i]) << ", not 0x" << int(want);
    }
  }
  return ::testing::AssertionSuccess();
}

class SimSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised names
    dir_ = std::filesystem::temp_directory_path() / ("vadra_seq_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A ROM file inside the kind's flash.
  std::string Rom(int kind, uint32_t size = 4096, const char* name = "vadra.rom") {
    const auto flash = sim::Board::FlashOf(kind);
    return testing::WriteRomFile((dir_ / name).string(), flash.first, size);
  }

  static sim::SimulatedTargetOptions Board(int kind) {
    sim::SimulatedTargetOptions o;
    o.board.kind = kind;
    return o;
  }

  std::filesystem::path dir_;
};

struct FailureRow {
  const char* name;
  int kind;
  std::function<void(sim::SimulatedTargetOptions&)> board;
  // Runs on the worker right after a status is painted: board state changed
  // just before the next stage.
  std::function<void(const std::string& status, sim::SimulatedTarget& rig)> onStatus;
  // Loader state changed just before a stage: the stage is wrapped.
  std::function<void(LoadStages&)> stages;
  enum class File { Good, Missing, Faulty, OutsideTheFlash } file;
  const char* last;
  const char* lamps;
  bool start;
  LoadOutcome outcome;
  bool erased;  // the board saw an erase
  const char* flash;  // how the report's flash state begins; "" when no session reached the board
};

// The monitor is taken for gone just before the stage runs.
void MonitorGoneBeforeErase(LoadStages& s) {
  s.eraseFlash = [](LoadPass& t) {
    t.board.monitorRunning = false;
    return EraseFlash(t);
  };
}
void MonitorGoneBeforeProgramming(LoadStages& s) {
  s.programRomFile = [](LoadPass& t, const RomImage& rom) {
    t.board.monitorRunning = false;
    return ProgramRomFile(t, rom);
  };
}

TEST_F(SimSequence, EachFailureRowEndsWithItsTextLampsAndStart) {
  // The programming stage's text, not the monitor download's.
  auto programming = [](const std::string& s) {
    return s.rfind("Loading ", 0) == 0 && s != st::kLoadingDemon;
  };
  const std::vector<FailureRow> rows = {
      {"no board", 10, [](auto& o) { o.board.neverWakes = true; }, nullptr, nullptr,
       FailureRow::File::Good, st::kTimeOut, "WWWWWW", false, LoadOutcome::NoConnection, false, "flash untouched"},
      {"download failure", 9, [](auto& o) { o.board.silentAfterFrames = 1; }, nullptr, nullptr,
       FailureRow::File::Good, st::kDownloadAborted, "GWWWWW", false, LoadOutcome::DownloadFailed, false, "flash untouched"},
      {"erase -100", 9, nullptr, nullptr, MonitorGoneBeforeErase, FailureRow::File::Good,
       st::kEraseNotAvailable, "GGGWWW", false, LoadOutcome::EraseFailed, false, "flash untouched"},
      {"erase status NAK", 9, [](auto& o) { o.board.eraseFails = true; }, nullptr, nullptr,
       FailureRow::File::Good, st::kEraseNotResponding, "GGGWWW", false, LoadOutcome::EraseFailed, true, "flash erase not confirmed"},
      {"programming 1", 9, nullptr, nullptr, MonitorGoneBeforeProgramming, FailureRow::File::Good,
       st::kDemonNotAvailable, "GGGGWW", true, LoadOutcome::ProgramFailed, true, "flash erased, nothing written"},
      {"programming other", 9, nullptr,
       [programming](const std::string& s, sim::SimulatedTarget& rig) {
         if (programming(s)) {
           rig.line().SetFaults(sim::Direction::LoaderToBoard, sim::LineFaults{1.0, 0, 1});
         }
       },
       nullptr, FailureRow::File::Good, st::kRomError, "GGGGWW", true, LoadOutcome::ProgramFailed, true, "flash erased, nothing written"},
      // 14 frames bring the monitor up and erase; six of the file's 19 blocks follow.
      {"board silent mid-programming", 9, [](auto& o) { o.board.silentAfterFrames = 20; }, nullptr, nullptr,
       FailureRow::File::Good, st::kRomError, "GGGGWW", true, LoadOutcome::ProgramFailed, true,
       "flash partly written: 1344 of 4096 bytes, first unwritten address 0xC00540"},
      {"ROM file missing", 9, nullptr, nullptr, nullptr, FailureRow::File::Missing, st::kRomError, "WWWWWW",
       true, LoadOutcome::RomFileFaulty, false, "flash untouched"},
      {"ROM file faulty", 9, nullptr, nullptr, nullptr, FailureRow::File::Faulty, st::kRomError, "WWWWWW",
       true, LoadOutcome::RomFileFaulty, false, "flash untouched"},
      {"ROM file outside the kind's flash", 2, nullptr, nullptr, nullptr, FailureRow::File::OutsideTheFlash,
       st::kRomError, "WWWWWW", true, LoadOutcome::RomFileFaulty, false, "flash untouched"},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto options = Board(row.kind);
    if (row.board) row.board(options);
    sim::SimulatedTarget rig(options);

    std::string rom = (dir_ / "absent.rom").string();
    if (row.file == FailureRow::File::Good) rom = Rom(row.kind);
    // A kind 9 file: its data lie at 0xC00000, past a 68000 board's flash.
    if (row.file == FailureRow::File::OutsideTheFlash) rom = Rom(9);
    if (row.file == FailureRow::File::Faulty) {
      rom = testing::WriteFaultyRomFile((dir_ / "faulty.rom").string(),
                                        sim::Board::FlashOf(row.kind).first, 4096, 40);
    }
    LoadStages stages = DefaultLoadStages();
    if (row.stages) row.stages(stages);
    RecordingView view(50ms);
    if (row.onStatus) view.onStatus = [&](const std::string& s) { row.onStatus(s, rig); };
    std::string flashState;
    {
      LoadController c(view, testing::SimulatedChoice(row.kind, rig), stages);
      view.controller = &c;
      ASSERT_TRUE(c.SetRomFileChoice(rom));
      c.Start();
      ASSERT_TRUE(view.RunUntilEnded(120s));
      ASSERT_TRUE(c.Shutdown());
      ASSERT_FALSE(view.Statuses().empty());
      EXPECT_EQ(view.Statuses().back(), row.last);
      EXPECT_EQ(view.Lamps(), row.lamps);
      EXPECT_EQ(view.StartEnabled(), row.start);
      EXPECT_FALSE(view.RestartEnabled());
      EXPECT_EQ(c.LastReport().outcome, row.outcome) << c.LastReport().reason;
      flashState = c.LastReport().flashState;
    }
    EXPECT_EQ(rig.State().erases > 0, row.erased);
    EXPECT_EQ(flashState.rfind(row.flash, 0), 0u) << flashState;
    if (row.outcome == LoadOutcome::RomFileFaulty) {
      // Refused before the port is opened: not one character on the line.
      const auto events = rig.line().Transcript();
      EXPECT_EQ(std::count_if(events.begin(), events.end(),
                              [](const sim::LineEvent& e) { return e.side == sim::LineSide::Loader; }),
                0);
    }
  }
}

// The board's own account of how often its monitor was started (each time
// the downloaded image was called at its run address).
class MonitorStarts {
 public:
  void Attach(sim::SimulatedTargetOptions& o) {
    o.board.log = [this](const std::string& line) {
      // "kind 2 [boot] monitor started at 0x490000"
      if (line.find("] monitor started at ") != std::string::npos) ++count_;
    };
  }
  int Count() const { return count_; }

 private:
  std::atomic<int> count_{0};
};

class SecondStart : public SimSequence, public ::testing::WithParamInterface<int> {};

// Every kind: after Done and Restart Receiver, a second Start runs the whole
// sequence again on the board's boot firmware: wake-up, register set-up
// (68000 family), monitor download, erase and programming.
TEST_P(SecondStart, AfterDoneAndRestartRunsTheWholeSequenceAgain) {
  const int kind = GetParam();
  const TargetKindRow& row = *FindTargetKind(kind);
  constexpr uint32_t kRomSize = 8192;
  MonitorStarts monitorStarts;
  auto options = Board(kind);
  monitorStarts.Attach(options);
  sim::SimulatedTarget rig(options);
  const std::string rom = Rom(kind, kRomSize);
  RecordingView view(50ms);
  LoadController c(view, testing::SimulatedChoice(kind, rig));
  view.controller = &c;
  ASSERT_TRUE(c.SetRomFileChoice(rom));

  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(60s));
  ASSERT_EQ(c.LastReport().outcome, LoadOutcome::Done) << c.LastReport().reason;
  // Kinds 9 and 10: their monitor's read command is not known, so no read.
  std::vector<std::string> statuses{st::kInitializing, st::kConnecting, st::kLoadingDemon, st::kDemonRunning,
                                    st::kBlank,        st::kErasing,    st::kErased,       "Loading " + rom};
  if (row.familyMonitorReads) statuses.push_back(st::kVerifying);
  statuses.push_back(st::kCompleted);
  EXPECT_EQ(view.Statuses(), statuses);
  EXPECT_EQ(view.Lamps(), "GGGGGG");
  EXPECT_TRUE(view.StartEnabled());
  EXPECT_TRUE(view.RestartEnabled());
  EXPECT_EQ(view.Positions().back(), view.RangeMax());  // the bar ends full
  EXPECT_TRUE(FlashHoldsRom(rig.board(), kind, kRomSize));
  EXPECT_EQ(monitorStarts.Count(), 1);
  const size_t firstSetUp = rig.State().registers.size();
  EXPECT_EQ(firstSetUp > 0, row.registerSetUp) << firstSetUp << " register writes";

  // Restart Receiver sends the board back to its firmware, so it can be woken
  // again (the next board on the bench would do as well).
  c.RestartReceiver();
  ASSERT_TRUE(c.WaitForWorkers(10s));
  EXPECT_EQ(rig.State().restarts, 1u);

  view.ClearRecords();
  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(60s));
  ASSERT_EQ(c.LastReport().outcome, LoadOutcome::Done) << c.LastReport().reason;
  ExpectSecondLoad(view, rom, row.familyMonitorReads);
  EXPECT_EQ(c.RomFileName(), rom);
  EXPECT_EQ(view.Lamps(), "GGGGGG");
  const sim::BoardState state = rig.State();
  EXPECT_EQ(state.erases, 2u);
  EXPECT_EQ(monitorStarts.Count(), 2);  // the monitor was downloaded and run again
  EXPECT_EQ(state.registers.size(), 2 * firstSetUp);  // the same set-up once more
  EXPECT_EQ(state.registersInPlace, row.registerSetUp);
  EXPECT_TRUE(FlashHoldsRom(rig.board(), kind, kRomSize));
  EXPECT_EQ(c.LastReport().bytesProgrammed, kRomSize);  // this Start's session alone
  EXPECT_TRUE(c.Shutdown());
}

// Every kind: the next board put on the line after a load (its monitor not
// running) gets the whole sequence at the next Start, and its own flash.
TEST_P(SecondStart, ANewBoardOnTheLineGetsTheWholeSequence) {
  const int kind = GetParam();
  const TargetKindRow& row = *FindTargetKind(kind);
  constexpr uint32_t kRomSize = 4096;
  const std::string rom = Rom(kind, kRomSize);
  auto first = std::make_unique<sim::SimulatedTarget>(Board(kind));
  RecordingView view(50ms);
  LoadController c(view, testing::SimulatedChoice(kind, *first));
  view.controller = &c;
  ASSERT_TRUE(c.SetRomFileChoice(rom));
  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(60s));
  ASSERT_EQ(c.LastReport().outcome, LoadOutcome::Done) << c.LastReport().reason;

  // The operator takes the board off the line and puts the next one on.
  MonitorStarts monitorStarts;
  auto options = Board(kind);
  monitorStarts.Attach(options);
  sim::SimulatedTarget next(options);
  c.SetChoice(testing::SimulatedChoice(kind, next));
  first.reset();

  view.ClearRecords();
  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(60s));
  ASSERT_EQ(c.LastReport().outcome, LoadOutcome::Done) << c.LastReport().reason;
  ExpectSecondLoad(view, rom, row.familyMonitorReads);
  EXPECT_EQ(monitorStarts.Count(), 1);
  EXPECT_EQ(next.State().registersInPlace, row.registerSetUp);
  EXPECT_EQ(next.State().erases, 1u);
  EXPECT_TRUE(FlashHoldsRom(next.board(), kind, kRomSize));
  EXPECT_TRUE(c.Shutdown());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SecondStart, ::testing::Range(kFirstKind, kLastKind + 1),
                         [](const auto& info) { return "kind" + std::to_string(info.param); });

// Lets the sessions of several boards meet at one point of their loads.
class Meeting {
 public:
  explicit Meeting(int parties) : left_(parties) {}
  // False when the others did not all come within `limit`.
  bool ArriveAndWait(std::chrono::milliseconds limit) {
    std::unique_lock lk(mu_);
    if (--left_ == 0) cv_.notify_all();
    return cv_.wait_for(lk, limit, [this] { return left_ <= 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int left_;
};

// Two boards of different kinds, each with its own controller, view and
// interface thread, loaded at the same time in one process. Both have
// connected and run their monitors before either goes on to erase and
// program, so both sessions hold their ports at once.
TEST_F(SimSequence, TwoBoardsOfDifferentKindsLoadAtTheSameTime) {
  struct Position {
    int kind;
    uint32_t romSize;
    std::unique_ptr<sim::SimulatedTarget> rig;
    std::string rom;
    LoadReport report;
    std::vector<std::string> statuses;
    bool ended = false, met = false;
  };
  Position boards[2];
  boards[0].kind = 2;
  boards[0].romSize = 16384;
  boards[1].kind = 9;
  boards[1].romSize = 12288;
  for (Position& b : boards) {
    b.rig = std::make_unique<sim::SimulatedTarget>(Board(b.kind));
    b.rom = Rom(b.kind, b.romSize, ("kind" + std::to_string(b.kind) + ".rom").c_str());
  }
  Meeting bothRunning(2);
  auto load = [&bothRunning](Position& b) {
    RecordingView view(50ms);
    view.onStatus = [&](const std::string& s) {
      if (s == st::kDemonRunning) b.met = bothRunning.ArriveAndWait(60s);
    };
    LoadController c(view, testing::SimulatedChoice(b.kind, *b.rig));
    view.controller = &c;
    c.SetRomFileChoice(b.rom);
    c.Start();
    b.ended = view.RunUntilEnded(120s);
    c.Shutdown();
    b.report = c.LastReport();
    b.statuses = view.Statuses();
  };
  std::thread first(load, std::ref(boards[0]));
  std::thread second(load, std::ref(boards[1]));
  first.join();
  second.join();

  for (Position& b : boards) {
    SCOPED_TRACE("kind " + std::to_string(b.kind));
    EXPECT_TRUE(b.ended);
    EXPECT_TRUE(b.met) << "the other board did not reach its monitor";
    EXPECT_EQ(b.report.outcome, LoadOutcome::Done) << b.report.reason;
    ASSERT_FALSE(b.statuses.empty());
    EXPECT_EQ(b.statuses.back(), st::kCompleted);
    EXPECT_EQ(b.report.bytesProgrammed, b.romSize);
    EXPECT_EQ(b.rig->State().erases, 1u);
    EXPECT_TRUE(FlashHoldsRom(b.rig->board(), b.kind, b.romSize));
  }
}

struct ExitRow {
  const char* stage;
  std::function<void(sim::SimulatedTargetOptions&)> board;
  std::string shown;  // Exit once this status is painted
  uint32_t romSize;
  const char* flash;  // how the report's flash state begins
};

TEST_F(SimSequence, ExitInEveryStageEndsTheWorkerAndFreesThePort) {
  const std::vector<ExitRow> rows = {
      {"connect", [](auto& o) { o.board.neverWakes = true; }, st::kConnecting, 4096, "flash untouched"},
      {"download", [](auto& o) { o.pacing = true; }, st::kLoadingDemon, 4096, "flash untouched"},
      {"erase wait", [](auto& o) { o.board.eraseMs = 600'000; }, st::kErasing, 4096, "flash erase not confirmed"},
      {"programming", [](auto& o) { o.pacing = true; }, "Loading ", 256 * 1024, "flash partly written: "},
  };
  for (const ExitRow& row : rows) {
    SCOPED_TRACE(row.stage);
    auto options = Board(9);
    row.board(options);
    sim::SimulatedTarget rig(options);
    const std::string rom = Rom(9, row.romSize);
    const std::string shown = row.shown == "Loading " ? "Loading " + rom : row.shown;

    RecordingView view(50ms);
    LoadController c(view, testing::SimulatedChoice(9, rig));
    view.controller = &c;
    ASSERT_TRUE(c.SetRomFileChoice(rom));
    c.Start();
    ASSERT_TRUE(view.RunUntilStatus(shown, 60s));
    if (row.shown == st::kErasing) {
      // Into the status wait: the board has the erase command.
      for (int i = 0; i < 500 && rig.State().erases == 0; ++i) std::this_thread::sleep_for(10ms);
    }
    if (row.shown != shown) {
      // Into the programming: a few blocks have gone to the board.
      const uint64_t from = rig.State().framesHandled;
      for (int i = 0; i < 500 && rig.State().framesHandled < from + 3; ++i) std::this_thread::sleep_for(10ms);
    }

    const auto t0 = std::chrono::steady_clock::now();
    c.Exit();
    EXPECT_TRUE(c.Shutdown(kWorkerStopBound));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, kWorkerStopBound);
    EXPECT_TRUE(view.Closed());
    EXPECT_NE(view.Statuses().back(), st::kCompleted);
    EXPECT_EQ(c.LastReport().outcome, LoadOutcome::Stopped);
    EXPECT_EQ(c.LastReport().flashState.rfind(row.flash, 0), 0u) << c.LastReport().flashState;

    // The port is free again at once.
    EXPECT_FALSE(rig.PortOpen());
    StopRequest stop;
    SerialPort port(rig.DriverFactory(), stop);
    EXPECT_TRUE(port.OpenPort("COM1", 38400, 1, 8, 0).ok()) << port.LastPortError();
    EXPECT_TRUE(port.ClosePort().ok());
  }
}

// Our monitor's fast stage erases each sector as programming reaches it:
// the erase stage says so instead of "FLASH memory erased ....", and the
// erase lamp turns green only once the stage confirmed every sector the file
// touches, part way through programming.
TEST_F(SimSequence, FastModeSaysItsSectorsAreErasedAsTheyAreLoaded) {
  auto options = Board(2);
  options.board.monitor = sim::MonitorModel::Executed;
  sim::SimulatedTarget rig(options);
  const std::string rom = Rom(2, 8192);
  RecordingView view(50ms);
  LoadController c(view, testing::SimulatedChoice(2, rig));
  view.controller = &c;
  ASSERT_TRUE(c.SetRomFileChoice(rom));
  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(60s));
  ASSERT_EQ(c.LastReport().outcome, LoadOutcome::Done) << c.LastReport().reason;

  const auto events = view.Events();
  const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  const auto none = static_cast<long>(events.size());
  EXPECT_EQ(at("status " + std::string(st::kErased)), none) << "nothing was erased at the erase stage";
  const long erasing = at("status " + std::string(st::kErasingAsLoaded));
  const long loading = at("status Loading " + rom);
  const long lamp = at("lamp4 on");
  const long completed = at("status " + std::string(st::kCompleted));
  ASSERT_LT(erasing, none);
  EXPECT_LT(erasing, loading);
  EXPECT_LT(loading, lamp) << "the erase lamp waits for the stage's sector erases";
  EXPECT_LT(lamp, completed);
  EXPECT_EQ(view.Lamps(), "GGGGGG");
  EXPECT_EQ(c.LastReport().flashState, "flash written and verified");
}

// A Start after a completed load without Restart Receiver: our monitor still
// runs at 38400 and answers no wake-up at 9600. The load goes on through it:
// no register set-up, no download, and the fast stage finds every sector
// already holding the file.
TEST_F(SimSequence, AStartOnOurMonitorLeftRunningGoesOnThroughIt) {
  MonitorStarts monitorStarts;
  auto options = Board(2);
  options.board.monitor = sim::MonitorModel::Executed;
  monitorStarts.Attach(options);
  sim::SimulatedTarget rig(options);
  const std::string rom = Rom(2, 8192);
  RecordingView view(50ms);
  LoadController c(view, testing::SimulatedChoice(2, rig));
  view.controller = &c;
  ASSERT_TRUE(c.SetRomFileChoice(rom));
  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(60s));
  ASSERT_EQ(c.LastReport().outcome, LoadOutcome::Done) << c.LastReport().reason;
  const size_t setUp = rig.State().registers.size();

  view.ClearRecords();
  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(60s));
  const LoadReport report = c.LastReport();
  ASSERT_EQ(report.outcome, LoadOutcome::Done) << report.reason;
  EXPECT_EQ(report.found, "monitor-running");
  EXPECT_EQ(report.flashState, "flash written and verified");
  EXPECT_EQ(report.bytesProgrammed, 0u);
  EXPECT_EQ(report.sectorsHeld, report.sectorsTouched);
  const std::vector<std::string> statuses = view.Statuses();
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), st::kDemonResumed), statuses.end());
  EXPECT_EQ(monitorStarts.Count(), 1);
  EXPECT_EQ(rig.State().registers.size(), setUp);
  EXPECT_EQ(rig.State().erases, 0u);
  EXPECT_TRUE(FlashHoldsRom(rig.board(), 2, 8192));
  EXPECT_TRUE(c.Shutdown());
}

}  // namespace
}  // namespace vadra
