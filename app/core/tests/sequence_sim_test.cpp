// The load sequence with the loader's own stages against a simulated board:
// the final rows of the state table, a second Start after Done, Exit in every
// stage, and a ROM file that must not cost the board its flash.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recording_view.h"
#include "rom_fixture.h"
#include "vadra/app/load_controller.h"
#include "vadra/app/status_texts.h"
#include "vadra/link/port.h"
#include "vadra/link/port_names.h"
#include "vadra/link/stop.h"
#include "vadra/sim/simulated_target.h"
#include "vadra/target/connect.h"
#include "vadra/target/session.h"

namespace vadra {
namespace {

using namespace std::chrono_literals;
namespace st = status;
using testing::RecordingView;

// The loader keeps its state in process-wide variables, so each test starts from a known set and
// gets a directory of its own for ROM files.
class SimSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStop();
    commandArgs.clear();
    monitorRunning = false;
    portIndex = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("vadra_seq_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    ClearStop();
    // The error_code overload reports a failed removal in ec instead of throwing out of the
    // teardown.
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

// One way for a load to fail and the state it must end in. The board hook changes the simulated
// board before it is built; onStatus steps in while the load runs.
struct FailureRow {
  const char* name;
  int kind;
  std::function<void(sim::SimulatedTargetOptions&)> board;
  // Runs on the worker right after a status is painted: board or loader
  // state changed just before the next stage.
  std::function<void(const std::string& status, sim::SimulatedTarget& rig)> onStatus;
  enum class File { Good, Missing, Faulty } file;
  const char* last;
  const char* lamps;
  bool start;
  LoadOutcome outcome;
  bool erased;  // the board saw an erase
};

// Runs a whole load per row and checks the state it leaves. The lit lamps show how far it got:
// none without a board, four when programming fails. The two ROM file rows stop at three, before
// the erase.
TEST_F(SimSequence, EachFailureRowEndsWithItsTextLampsAndStart) {
  // The programming stage's text, not the monitor download's.
  auto programming = [](const std::string& s) {
    // The programming text ends in the file name, so only its start can be matched; without the
    // second test the hook would also fire on a download text with the same start.
    return s.rfind("Loading ", 0) == 0 && s != st::kLoadingDemon;
  };
  const std::vector<FailureRow> rows = {
      {"no board", 10, [](auto& o) { o.board.neverWakes = true; }, nullptr,
       FailureRow::File::Good, st::kTimeOut, "WWWWWW", false, LoadOutcome::NoConnection, false},
      {"download failure", 9, [](auto& o) { o.board.silentAfterFrames = 1; },
       nullptr, FailureRow::File::Good, st::kDownloadAborted, "GWWWWW", false,
       LoadOutcome::DownloadFailed, false},
      {"erase -100", 9, nullptr,
       [](const std::string& s, sim::SimulatedTarget&) {
         // SetStatus calls the hook on the painting thread before it returns, so the flag is down
         // before that thread can go on to the erase.
         if (s == st::kDemonRunning) monitorRunning = false;
       },
       FailureRow::File::Good, st::kEraseNotAvailable, "GGGWWW", false, LoadOutcome::EraseFailed,
       false},
      {"erase status NAK", 9, [](auto& o) { o.board.eraseFails = true; }, nullptr,
       FailureRow::File::Good, st::kEraseNotResponding, "GGGWWW", false, LoadOutcome::EraseFailed,
       true},
      {"programming 1", 9, nullptr,
       [programming](const std::string& s, sim::SimulatedTarget&) {
         if (programming(s)) monitorRunning = false;
       },
       FailureRow::File::Good, st::kDemonNotAvailable, "GGGGWW", true, LoadOutcome::ProgramFailed,
       true},
      {"programming other", 9, nullptr,
       [programming](const std::string& s, sim::SimulatedTarget& rig) {
         if (programming(s)) {
           // Set only now, so that connecting, the download and the erase have run over an
           // undisturbed line.
           rig.line().SetFaults(sim::Direction::LoaderToBoard, sim::LineFaults{1.0, 0, 1});
         }
       },
       FailureRow::File::Good, st::kRomError, "GGGGWW", true, LoadOutcome::ProgramFailed, true},
      {"ROM file missing", 9, nullptr, nullptr, FailureRow::File::Missing, st::kRomError,
       "GGGWWW", true, LoadOutcome::RomFileFaulty, false},
      {"ROM file faulty", 9, nullptr, nullptr, FailureRow::File::Faulty, st::kRomError, "GGGWWW",
       true, LoadOutcome::RomFileFaulty, false},
  };
  // SetUp runs once per test, not per row, so the shared state is reset here and each row gets a
  // new board.
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    ClearStop();
    monitorRunning = false;
    selectedKind = static_cast<int16_t>(row.kind);
    auto options = Board(row.kind);
    if (row.board) row.board(options);
    sim::SimulatedTarget rig(options);

    std::string rom = (dir_ / "absent.rom").string();
    if (row.file == FailureRow::File::Good) rom = Rom(row.kind);
    if (row.file == FailureRow::File::Faulty) {
      // 4096 bytes in records of 32 give 128 data records; number 40 covers offsets 1248 to 1279,
      // so the bad checksum shows only when the file is read well past its start.
      rom = testing::WriteFaultyRomFile((dir_ / "faulty.rom").string(),
                                        sim::Board::FlashOf(row.kind).first, 4096, 40);
    }
    RecordingView view(50ms);
    if (row.onStatus) view.onStatus = [&](const std::string& s) { row.onStatus(s, rig); };
    {
      LoadController c(view);
      view.controller = &c;
      // The choice is accepted for the absent and the faulty file too; the failure has to come
      // from the load.
      ASSERT_TRUE(c.SetRomFileChoice(rom));
      c.Button1Click();
      ASSERT_TRUE(view.RunUntilEnded(120s));
      ASSERT_TRUE(c.Shutdown());
      ASSERT_FALSE(view.Statuses().empty());
      EXPECT_EQ(view.Statuses().back(), row.last);
      EXPECT_EQ(view.Lamps(), row.lamps);
      EXPECT_EQ(view.StartEnabled(), row.start);
      EXPECT_FALSE(view.RestartEnabled());
      EXPECT_EQ(c.LastReport().outcome, row.outcome) << c.LastReport().reason;
    }
    EXPECT_EQ(rig.State().erases > 0, row.erased);
    if (row.outcome == LoadOutcome::RomFileFaulty) {
      const auto shown = view.Statuses();
      EXPECT_EQ(std::count(shown.begin(), shown.end(), st::kErasing), 0);
    }
  }
}

TEST_F(SimSequence, DoneRestartAndASecondStartProgramTheBoardAgain) {
  selectedKind = 9;
  sim::SimulatedTarget rig(Board(9));
  const std::string rom = Rom(9, 8192);
  RecordingView view(50ms);
  LoadController c(view);
  view.controller = &c;
  ASSERT_TRUE(c.SetRomFileChoice(rom));

  c.Button1Click();
  ASSERT_TRUE(view.RunUntilEnded(60s));
  EXPECT_EQ(view.Statuses(),
            (std::vector<std::string>{st::kInitializing, st::kConnecting, st::kLoadingDemon,
                                      st::kDemonRunning, st::kBlank, st::kErasing, st::kErased,
                                      "Loading " + rom, st::kCompleted}));
  EXPECT_EQ(view.Lamps(), "GGGGGG");
  EXPECT_TRUE(view.StartEnabled());
  EXPECT_TRUE(view.RestartEnabled());
  EXPECT_EQ(view.Positions().back(), view.RangeMax());  // the bar ends full
  std::vector<uint8_t> flash;
  ASSERT_TRUE(rig.board().Peek(sim::Board::FlashOf(9).first, 8192, flash));
  // Nine samples, at offsets 0, 1021 and so on up to 8168. The step is no multiple of the 32-byte
  // record, so they fall at different places within the records.
  for (uint32_t i = 0; i < 8192; i += 1021) {
    ASSERT_EQ(flash[i], testing::RomByte(sim::Board::FlashOf(9).first + i)) << i;
  }

  // Restart Receiver sends the board back to its firmware, so it can be woken
  // again (the next board on the bench would do as well).
  c.Button6Click();
  ASSERT_TRUE(c.WaitForWorkers(10s));
  EXPECT_EQ(rig.State().restarts, 1u);

  // ExpectSecondLoad compares the full status list and the first seven events, so the first load's
  // records must go. Lamps and button states stay as they were.
  view.ClearRecords();
  c.Button1Click();
  ASSERT_TRUE(view.RunUntilEnded(60s));
  ExpectSecondLoad(view, rom);
  EXPECT_EQ(c.RomFileName(), rom);
  EXPECT_EQ(view.Lamps(), "GGGGGG");
  EXPECT_EQ(rig.State().erases, 2u);
  EXPECT_TRUE(c.Shutdown());
}

struct ExitRow {
  const char* stage;
  std::function<void(sim::SimulatedTargetOptions&)> board;
  std::string shown;  // Exit once this status is painted
  uint32_t romSize;
};

TEST_F(SimSequence, ExitInEveryStageEndsTheWorkerAndFreesThePort) {
  // Each row stretches its own stage so that Exit lands inside it; the erase, for example, is set
  // to 600,000 ms, ten minutes, against a limit of 60 s on reaching it.
  const std::vector<ExitRow> rows = {
      {"connect", [](auto& o) { o.board.neverWakes = true; }, st::kConnecting, 4096},
      {"download", [](auto& o) { o.pacing = true; }, st::kLoadingDemon, 4096},
      {"erase wait", [](auto& o) { o.board.eraseMs = 600'000; }, st::kErasing, 4096},
      {"programming", [](auto& o) { o.pacing = true; }, "Loading ", 256 * 1024},
  };
  for (const ExitRow& row : rows) {
    SCOPED_TRACE(row.stage);
    ClearStop();
    monitorRunning = false;
    selectedKind = 9;
    auto options = Board(9);
    row.board(options);
    sim::SimulatedTarget rig(options);
    const std::string rom = Rom(9, row.romSize);
    // The file path is known only at run time, so the bare prefix in the table stands for the full
    // text, which RunUntilStatus compares whole.
    const std::string shown = row.shown == "Loading " ? "Loading " + rom : row.shown;

    RecordingView view(50ms);
    LoadController c(view);
    view.controller = &c;
    ASSERT_TRUE(c.SetRomFileChoice(rom));
    c.Button1Click();
    ASSERT_TRUE(view.RunUntilStatus(shown, 60s));
    // The text can be painted before the command reaches the board, so the board's own counter is
    // polled, for about five seconds at most.
    if (row.shown == st::kErasing) {
      // Into the status wait: the board has the erase command.
      for (int i = 0; i < 500 && rig.State().erases == 0; ++i) PauseMs(10);
    }

    // Taken before the press, so the bound covers the exit handler as well as the wait for the
    // worker.
    const auto t0 = std::chrono::steady_clock::now();
    c.Button4Click();
    EXPECT_TRUE(c.Shutdown(kWorkerStopBound));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, kWorkerStopBound);
    EXPECT_TRUE(view.Closed());
    // A load that had finished by itself would prove nothing about Exit.
    EXPECT_NE(view.Statuses().back(), st::kCompleted);

    // The port is free again at once.
    ClearStop();
    EXPECT_FALSE(rig.PortOpen());
    // With any stop request cleared, opening the port by hand must return 0, the success code. It
    // is closed again so that the next row can open it.
    EXPECT_EQ(OpenPort(portNames[0], 38400, 1, 8, 0), 0) << LastPortError();
    ClosePort();
  }
}

}  // namespace
}  // namespace vadra
