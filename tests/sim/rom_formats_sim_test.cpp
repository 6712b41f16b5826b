// One program as S-records, Intel HEX, raw binary and ELF, each file made by
// a real writer, loaded whole onto the simulated board of a kind: every
// format leaves the same flash, .data at its load address.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "recording_view.h"
#include "simulated_choice.h"
#include "simulated_load.h"
#include "vadra/app/load_controller.h"
#include "vadra/rom/rom_format.h"
#include "vadra/sim/board.h"
#include "vadra/sim/simulated_target.h"

namespace vadra {
namespace {

using namespace std::chrono_literals;
using testing::RecordingView;

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// Kind 9 takes the record path, kind 8 the flat path, kind 2 fast mode.
class RomFormatsLoad : public ::testing::TestWithParam<int> {};

TEST_P(RomFormatsLoad, EveryFormatProgramsTheSameFlash) {
  const struct {
    const char* suffix;
    RomFormat format;
    bool needsBase;
  } files[] = {
      {".s37", RomFormat::kAuto, false},
      {"_objcopy.hex", RomFormat::kAuto, false},
      {"_255.hex", RomFormat::kIntelHex, false},  // records longer than one of ours
      {".bin", RomFormat::kAuto, true},
      {".elf", RomFormat::kAuto, false},
  };
  const int kind = GetParam();
  const uint32_t base = kind == 9 ? 0xC00000 : 0x400000;
  const std::string prefix = std::string(VADRA_FORMAT_FIXTURES) + (kind == 9 ? "/rom_C00000" : "/rom_400000");
  if (!Exists(prefix + ".s37")) GTEST_SKIP() << "fixtures not made (srec_cat or the m68k binutils missing)";
  const auto [flashBase, flashSize] = sim::Board::FlashOf(kind);
  std::vector<uint8_t> reference;
  for (const auto& f : files) {
    SCOPED_TRACE("kind " + std::to_string(kind) + ", rom" + f.suffix);
    if (std::string(f.suffix) == ".elf" && !ElfRomFilesSupported()) continue;
    sim::SimulatedTargetOptions options;
    options.board.kind = kind;
    sim::SimulatedTarget rig(options);
    LoadChoice choice = testing::SimulatedChoice(kind, rig);
    choice.romInput.format = f.format;
    if (f.needsBase) choice.romInput.base = base;
    choice.verify = false;  // the flash itself is compared below
    RecordingView view(20ms);
    const LoadReport report = testing::RunOneLoad(view, choice, prefix + f.suffix);
    ASSERT_EQ(report.outcome, LoadOutcome::Done) << report.reason;
    EXPECT_EQ(report.flashState, "flash written");
    std::vector<uint8_t> flash;
    ASSERT_TRUE(rig.board().Peek(flashBase, flashSize, flash));
    const char stored[] = "data linked for RAM, stored in flash";
    EXPECT_EQ(std::memcmp(flash.data() + (base + 0x1345 - flashBase), stored, sizeof stored), 0);
    if (reference.empty()) {
      reference = flash;
    } else {
      EXPECT_TRUE(flash == reference) << "the flash differs from the S-records' load";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RomFormatsLoad, ::testing::Values(9, 8, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "kind" + std::to_string(info.param); });

}  // namespace
}  // namespace vadra
