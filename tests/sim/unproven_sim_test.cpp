// A load that completes with nothing to prove the flash: a clean line keeps
// the plain completion, a line that made frames go again says so in its own
// outcome, status line and lamp. A load that read its flash back stays done
// whatever the line did.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "recording_view.h"
#include "rom_fixture.h"
#include "simulated_choice.h"
#include "simulated_load.h"
#include "vadra/app/load_controller.h"
#include "vadra/app/status_texts.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/sim/simulated_target.h"

namespace vadra {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::RecordingView;

constexpr uint32_t kRomSize = 2048;

struct Load {
  LoadReport report;
  std::vector<std::string> statuses;
  std::string failedLamps;
  uint32_t framesBeforeProgramming = 0;
};

// What a programming frame meets on the way, by its number on the board.
enum class Fault { kNone, kNak, kAnswerLost, kFrameLost, kLossyLine };

class Unproven : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / ("vadra_unproven_" + std::to_string(::getpid()) + "_" + name);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A whole load of a kind's ROM file; `readBack`: kinds 1 to 8 verify (else
  // --no-verify), kinds 9 and 10 read back through their own monitor
  // (--verify; else their read command is not known and nothing is read).
  Load Run(int kind, bool readBack, Fault fault, uint32_t faultFrame = 0) {
    const uint32_t base = FindTargetKind(kind)->flashBase;
    const std::string rom = testing::WriteRomFile((dir_ / ("k" + std::to_string(kind) + ".rom")).string(), base,
                                                  kRomSize);
    sim::SimulatedTargetOptions options;
    options.board.kind = kind;
    if (fault == Fault::kNak) options.board.nakFrames = {faultFrame};
    if (fault == Fault::kAnswerLost) options.board.answerLostFrames = {faultFrame};
    if (fault == Fault::kFrameLost) options.board.lostFrames = {faultFrame};
    sim::SimulatedTarget rig(options);
    LoadChoice c = testing::SimulatedChoice(kind, rig);
    c.verify = kind >= 9 || readBack;
    c.verifyUnknownRead = readBack;
    Load load;
    RecordingView view(20ms);
    view.onStatus = [&](const std::string& s) {
      if (s.rfind("Loading ", 0) != 0 || s == status::kLoadingDemon) return;
      load.framesBeforeProgramming = rig.State().framesHandled;
      // From programming on, one character in a hundred is lost each way.
      if (fault == Fault::kLossyLine) {
        rig.line().SetFaults(sim::Direction::LoaderToBoard, {0.01, 0, 7});
        rig.line().SetFaults(sim::Direction::BoardToLoader, {0.01, 0, 8});
      }
    };
    load.report = testing::RunOneLoad(view, c, rom, 120s);
    load.statuses = view.Statuses();
    load.failedLamps = view.FailedLamps();
    return load;
  }

  fs::path dir_;
};

TEST_F(Unproven, OnlyALineThatMadeFramesGoAgainLeavesAnUnverifiedLoadUnproven) {
  for (const int kind : {2, 8, 9, 10}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    const Load clean = Run(kind, false, Fault::kNone);
    EXPECT_EQ(clean.report.outcome, LoadOutcome::Done) << clean.report.reason;
    EXPECT_EQ(clean.report.lineFaults, 0u) << "a clean line counts no fault";
    EXPECT_EQ(clean.statuses.back(), status::kCompleted);
    EXPECT_EQ(clean.failedLamps, "WWWWWW");
    ASSERT_GT(clean.framesBeforeProgramming, 0u);

    const struct {
      const char* name;
      Fault fault;
    } faults[] = {{"NAK", Fault::kNak}, {"answer lost", Fault::kAnswerLost}, {"frame lost", Fault::kFrameLost}};
    for (const auto& f : faults) {
      SCOPED_TRACE(f.name);
      const Load lossy = Run(kind, false, f.fault, clean.framesBeforeProgramming + 3);
      ASSERT_EQ(lossy.report.outcome, LoadOutcome::DoneUnproven) << lossy.report.reason;
      ASSERT_GE(lossy.report.lineFaults, 1u);
      const std::string frames = std::to_string(lossy.report.lineFaults) +
                                 (lossy.report.lineFaults == 1 ? " frame" : " frames");
      EXPECT_EQ(lossy.report.reason, "not verified, and " + frames + " had to be sent again");
      // The completion as it always reads, then what it leaves unproven.
      ASSERT_GE(lossy.statuses.size(), 2u);
      EXPECT_EQ(lossy.statuses[lossy.statuses.size() - 2], status::kCompleted);
      EXPECT_EQ(lossy.statuses.back(), "Load file completed ... not verified, and " + frames + " had to be sent again");
      EXPECT_EQ(lossy.failedLamps, "WWWWWR") << "Up Load Completed shows red";
    }
  }
}

// Read back, the flash is proven whatever the line lost on the way, and the
// faults are still counted.
TEST_F(Unproven, AVerifiedLoadOnAFaultyLineStaysDone) {
  for (const int kind : {2, 9}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    const uint32_t first = Run(kind, true, Fault::kNone).framesBeforeProgramming;
    const Load load = Run(kind, true, Fault::kNak, first + 3);
    EXPECT_EQ(load.report.outcome, LoadOutcome::Done) << load.report.reason;
    EXPECT_EQ(load.report.flashState, kind == 9 ? "flash written and verified within the file's ranges"
                                                 : "flash written and verified");
    EXPECT_GE(load.report.lineFaults, 1u);
    EXPECT_EQ(load.statuses.back(), status::kCompleted);
  }
}

// Characters lost on the line itself: a kind 9 load that still completes
// without a read-back is never a plain completion.
TEST_F(Unproven, ALossyLineNeverEndsInAPlainCompletionWithoutAReadBack) {
  const Load load = Run(9, false, Fault::kLossyLine);
  EXPECT_NE(load.report.outcome, LoadOutcome::Done) << load.report.reason;
  if (load.report.outcome == LoadOutcome::DoneUnproven) {
    EXPECT_GE(load.report.lineFaults, 1u);
  }
}

}  // namespace
}  // namespace vadra
