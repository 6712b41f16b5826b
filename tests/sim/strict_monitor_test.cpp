// Loads through a board's own monitor on a board that answers only what such
// a monitor promises: no pings once it runs, nothing for a command off the
// protocol's list, and (one variant) a line still served while the chip
// erases, with pings answered and flash frames refused until the status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recording_view.h"
#include "rom_fixture.h"
#include "simulated_choice.h"
#include "simulated_load.h"
#include "vadra/app/load_controller.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/sim/simulated_target.h"

namespace vadra {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using sim::MonitorStrictness;

constexpr uint32_t kRomSize = 1536;

struct StrictCase {
  int kind;
  MonitorStrictness strictness;
  uint32_t eraseMs;
};

std::string CaseName(const ::testing::TestParamInfo<StrictCase>& info) {
  const StrictCase& c = info.param;
  return "kind" + std::to_string(c.kind) +
         (c.strictness == MonitorStrictness::Strict ? "_strict" : "_servingDuringErase") + "_erase" +
         std::to_string(c.eraseMs / 1000) + "s";
}

class StrictMonitorLoad : public ::testing::TestWithParam<StrictCase> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vadra_strict_" + std::to_string(::getpid()) + "_" + CaseName({GetParam(), 0}));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_P(StrictMonitorLoad, EndsWithTheFilesFlash) {
  const StrictCase& c = GetParam();
  const TargetKindRow& row = *FindTargetKind(c.kind);
  const uint32_t base = row.flashBase;
  const std::string rom = testing::WriteRomFile((dir_ / "vadra.rom").string(), base, kRomSize);

  sim::SimulatedTargetOptions options;
  options.board.kind = c.kind;
  options.board.monitorStrictness = c.strictness;
  options.board.eraseMs = c.eraseMs;
  sim::SimulatedTarget rig(options);
  LoadChoice choice = testing::SimulatedChoice(c.kind, rig);
  // Kinds 1 to 8 with a monitor file run the board's own monitor, as kinds 9
  // and 10 always do: here the carried image, given as the board's.
  if (c.kind <= 8) choice.monitorImage = std::make_shared<const std::string>(row.monitor->text);

  testing::RecordingView view(20ms);
  const LoadReport report = testing::RunOneLoad(view, choice, rom, std::chrono::seconds(120 + c.eraseMs / 1000));
  EXPECT_EQ(report.outcome, LoadOutcome::Done) << report.reason;
  EXPECT_EQ(report.flashState, row.familyMonitorReads
                                   ? "flash written and verified within the file's ranges"
                                   : "flash written, not verified (this monitor's read command is not known)");
  EXPECT_EQ(report.resends, 0u) << "a clean line needs nothing sent again";
  std::vector<uint8_t> flash;
  ASSERT_TRUE(rig.board().Peek(base, kRomSize, flash));
  for (uint32_t i = 0; i < kRomSize; ++i) {
    ASSERT_EQ(flash[i], testing::RomByte(base + i)) << "at " << base + i;
  }
  EXPECT_EQ(rig.State().erases, 1u);
}

std::vector<StrictCase> Cases() {
  std::vector<StrictCase> cases;
  for (int kind = kFirstKind; kind <= kLastKind; ++kind) {
    cases.push_back({kind, MonitorStrictness::Strict, 0});
    cases.push_back({kind, MonitorStrictness::StrictServingDuringErase, 15000});
    cases.push_back({kind, MonitorStrictness::StrictServingDuringErase, 45000});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, StrictMonitorLoad, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace vadra
