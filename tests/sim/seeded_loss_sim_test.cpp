// Whole loads on a paced line that drops or corrupts characters both ways,
// a few fixed seeds per case, on both paths: kind 2 through our monitor's
// fast stage, kind 9 through the protocol with the board's own monitor
// reading the flash back. No load may claim its flash verified while it
// differs from the file, and a lossy load that gets the file in may cost
// only so much more than the clean load of the same case, run beside it.
//
// The faults are fixed by the seeds (the line's own generator), so a case
// meets the same losses on every run; what varies is the machine's timing,
// which the cost limits leave room for. The long campaign with 100 seeds a
// case is bench/load's vadra-fault-campaign.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "rom_fixture.h"
#include "vadra/kinds/target_kinds.h"
#include "whole_load.h"

namespace vadra {
namespace {

using namespace std::chrono_literals;
using testing::LoadPath;
using testing::WholeLoadRun;
using testing::WholeLoadSetup;

// The median time of the lossy loads that got the file in over the median
// clean load's, at most. On this small file the connect and the download at
// the boot rate weigh most, and a board's own monitor answers a damaged
// frame with nothing, so each loss there costs the waits and quiet it needs.
// The seeds fix the faults: the ratios move by about 0.01 from run to run,
// and the limits sit some 15% above what the loads take.
constexpr double kFastStageDropLimit = 3.0;   // 2.51 measured
constexpr double kFastStageFlipsLimit = 4.5;  // 3.93 measured
constexpr double kProtocolLimit = 3.5;        // 2.99 (drop), 2.61 (flips) measured

constexpr uint32_t kRomSize = 4 * 1024;
// The same three seeds for every case; the clean load runs three times.
constexpr uint64_t kSeeds[] = {1, 2, 3};
constexpr int kCleanLoads = 3;
constexpr double kRate = 0.001;  // 0.1% of the characters each way
// A lossy load that takes longer than this does not end.
constexpr std::chrono::seconds kEndBound{240};

struct Case {
  const char* name;
  int kind;
  LoadPath path;
  bool drop;  // else bit flips
  double costLimit;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class SeededLoss : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vadra_seeded_loss_" + std::to_string(::getpid()) + "_" + GetParam().name);
    std::filesystem::create_directories(dir_);
    base_ = FindTargetKind(GetParam().kind)->flashBase;
    rom_ = testing::WriteRomFile((dir_ / "vadra.rom").string(), base_, kRomSize);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A load of the case's ROM file; seed 0: the clean line.
  WholeLoadSetup Setup(uint64_t seed) const {
    WholeLoadSetup s;
    s.kind = GetParam().kind;
    s.path = GetParam().path;
    s.verify = true;
    s.paced = true;
    s.rom = rom_;
    s.romBase = base_;
    for (uint32_t i = 0; i < kRomSize; ++i) s.romBytes.push_back(testing::RomByte(base_ + i));
    s.bound = kEndBound;
    if (seed) {
      const double drop = GetParam().drop ? kRate : 0, flips = GetParam().drop ? 0 : kRate;
      s.toBoard = {drop, flips, 2 * seed};
      s.toLoader = {drop, flips, 2 * seed + 1};
    }
    return s;
  }

  std::filesystem::path dir_;
  uint32_t base_ = 0;
  std::string rom_;
};

TEST_P(SeededLoss, NoLoadClaimsAWrongFlashAndLossCostsWithinItsLimit) {
  // The clean loads and the lossy ones side by side, so both meet the same
  // machine; the loads mostly wait on the paced line.
  std::vector<WholeLoadSetup> setups;
  for (int i = 0; i < kCleanLoads; ++i) setups.push_back(Setup(0));
  for (const uint64_t seed : kSeeds) setups.push_back(Setup(seed));
  std::vector<WholeLoadRun> runs(setups.size());
  {
    std::vector<std::jthread> loads;
    for (size_t i = 0; i < setups.size(); ++i) {
      loads.emplace_back([&, i] { runs[i] = testing::RunWholeLoad(setups[i]); });
    }
  }

  std::vector<double> clean, lossy;
  for (size_t i = 0; i < runs.size(); ++i) {
    const WholeLoadRun& r = runs[i];
    const bool isClean = i < size_t(kCleanLoads);
    SCOPED_TRACE(isClean ? std::string("clean load") : "seed " + std::to_string(kSeeds[i - kCleanLoads]));
    ASSERT_TRUE(r.ended) << "the load did not end within " << kEndBound.count() << " s";
    if (isClean) {
      ASSERT_EQ(r.report.outcome, LoadOutcome::Done) << r.report.reason;
      ASSERT_TRUE(r.flashHoldsRom);
      ASSERT_TRUE(testing::ClaimsVerified(r.report.flashState)) << r.report.flashState;
      clean.push_back(r.seconds);
      continue;
    }
    // Correct, failed, or completed without claiming the proof; never a
    // claimed proof over a flash that differs.
    EXPECT_FALSE(testing::FalseSuccess(r)) << r.report.flashState;
    if (LoadCompleted(r.report.outcome) && !r.flashHoldsRom) {
      EXPECT_EQ(r.report.outcome, LoadOutcome::DoneUnproven) << "a wrong flash under a plain completion";
    }
    // The cost of the losses: a load that failed early is no cheaper for it.
    if (LoadCompleted(r.report.outcome) && r.flashHoldsRom) lossy.push_back(r.seconds);
    std::printf("[ seed %llu ] %s, %u resends, %.1f s [%s]\n", (unsigned long long)kSeeds[i - kCleanLoads],
                r.flashHoldsRom ? "flash holds the file" : "flash differs", r.report.resends, r.seconds,
                r.report.flashState.c_str());
  }

  if (lossy.empty()) {
    ADD_FAILURE() << "no lossy load got the file in: its cost is not known";
    return;
  }
  const double ratio = Median(lossy) / Median(clean);
  std::printf("[ cost ] %s: median lossy %.2f s / median clean %.2f s = %.2f (limit %.2f)\n", GetParam().name,
              Median(lossy), Median(clean), ratio, GetParam().costLimit);
  RecordProperty("cost_ratio", std::to_string(ratio));
  EXPECT_LE(ratio, GetParam().costLimit) << "median lossy / clean time";
}

INSTANTIATE_TEST_SUITE_P(
    BothPaths, SeededLoss,
    ::testing::Values(Case{"fast_stage_drop", 2, LoadPath::kFastStage, true, kFastStageDropLimit},
                      Case{"fast_stage_flips", 2, LoadPath::kFastStage, false, kFastStageFlipsLimit},
                      Case{"protocol_drop", 9, LoadPath::kProtocol, true, kProtocolLimit},
                      Case{"protocol_flips", 9, LoadPath::kProtocol, false, kProtocolLimit}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vadra
