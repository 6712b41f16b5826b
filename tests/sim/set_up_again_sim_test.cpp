// A register set-up call lost on the line: the download that then fails is
// followed by the connect and set-up again from the wake-up, and the load
// completes, on every kind with a set-up and on both download paths (the
// first stage, and the whole image through the boot firmware); with no
// retries the load fails as before, and a line that lost nothing is not
// woken again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>

#include "recording_view.h"
#include "rom_fixture.h"
#include "simulated_choice.h"
#include "simulated_load.h"
#include "vadra/app/status_texts.h"
#include "vadra/load/set_up_again.h"
#include "vadra/sim/simulated_target.h"

namespace vadra {
namespace {

using namespace std::chrono_literals;
using testing::RecordingView;

struct Case {
  int kind;
  bool fast;  // the download through the first stage
};

void PrintTo(const Case& c, std::ostream* os) { *os << "kind " << c.kind << (c.fast ? " fast" : " whole"); }

class SetUpAgain : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vadra_setup_again_" + std::to_string(::getpid()) + "_" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            std::to_string(GetParam().kind) + (GetParam().fast ? "f" : "w"));
    std::filesystem::create_directories(dir_);
    rom_ = testing::WriteRomFile((dir_ / "vadra.rom").string(), sim::Board::FlashOf(GetParam().kind).first, 256);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Loses the first call frame (02 00 82 ...) the loader sends: a stub call
  // of the connect's register set-up, which the boot firmware never answers.
  static void LoseFirstCall(sim::SimulatedTarget& rig, std::atomic<int>& calls) {
    rig.line().SetLostSends(sim::Direction::LoaderToBoard, [&calls](const uint8_t* data, size_t n) {
      return n > 3 && data[0] == 0x02 && data[1] == 0x00 && data[2] == 0x82 && calls++ == 0;
    });
  }

  LoadReport Load(sim::SimulatedTarget& rig, int retries, RecordingView& view) {
    LoadChoice choice = testing::SimulatedChoice(GetParam().kind, rig);
    choice.fast = GetParam().fast;
    choice.retries = retries;
    return testing::RunOneLoad(view, choice, rom_);
  }

  static sim::SimulatedTargetOptions Board() {
    sim::SimulatedTargetOptions o;
    o.board.kind = GetParam().kind;
    return o;
  }

  static int Notes(const RecordingView& view) {
    const auto statuses = view.Statuses();
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), std::string(kSetUpAgainText)));
  }

  std::filesystem::path dir_;
  std::string rom_;
};

TEST_P(SetUpAgain, ALostSetUpCallIsMadeGoodFromTheWakeUp) {
  sim::SimulatedTarget rig(Board());
  std::atomic<int> calls{0};
  LoseFirstCall(rig, calls);
  RecordingView view(50ms);
  const LoadReport report = Load(rig, 1, view);
  EXPECT_EQ(report.outcome, LoadOutcome::Done) << report.reason;
  EXPECT_EQ(Notes(view), 1) << "the operator is told once why the board is woken again";
  EXPECT_TRUE(rig.State().registersInPlace);
}

// With no retries, and where the line goes dead (nothing answers the ping
// after the failed block), the download fails as it did before: no wake-up
// again and no note. Two kinds, one on each download path.
class SetUpNotAgain : public SetUpAgain {};

TEST_P(SetUpNotAgain, WithoutRetriesTheDownloadFailsAsBefore) {
  sim::SimulatedTarget rig(Board());
  std::atomic<int> calls{0};
  LoseFirstCall(rig, calls);
  RecordingView view(50ms);
  const LoadReport report = Load(rig, 0, view);
  EXPECT_EQ(report.outcome, LoadOutcome::DownloadFailed);
  EXPECT_NE(report.reason.find("no answer"), std::string::npos) << report.reason;
  EXPECT_EQ(Notes(view), 0);
  EXPECT_EQ(view.Statuses().back(), status::kDownloadAborted);
}

TEST_P(SetUpNotAgain, ALineThatGoesDeadInTheDownloadIsNotWokenAgain) {
  sim::SimulatedTarget rig(Board());
  RecordingView view(50ms);
  view.onStatus = [&rig](const std::string& text) {
    if (text == status::kLoadingDemon) rig.line().SetFaults(sim::Direction::LoaderToBoard, sim::LineFaults{1.0, 0, 1});
  };
  const LoadReport report = Load(rig, 1, view);
  EXPECT_EQ(report.outcome, LoadOutcome::DownloadFailed);
  EXPECT_EQ(Notes(view), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryKindWithASetUp, SetUpAgain,
                         ::testing::Values(Case{1, true}, Case{2, true}, Case{3, true}, Case{4, true},
                                           Case{5, true}, Case{6, true}, Case{7, true}, Case{8, true},
                                           Case{2, false}, Case{5, false}));
INSTANTIATE_TEST_SUITE_P(BothDownloadPaths, SetUpNotAgain, ::testing::Values(Case{2, false}, Case{5, true}));

}  // namespace
}  // namespace vadra
