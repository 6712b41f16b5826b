#include "vadra/monitors/first_stage.h"

#include "stage_records.h"

namespace vadra {
namespace monitor_data {
// Generated at build time from the first_*.srec files beside this folder.
extern const char kFirstStage_first_default[];
extern const char kFirstStage_first_kind5[];
extern const char kFirstStage_first_kind8[];
}  // namespace monitor_data

namespace {

// By build, in StageBuildFor's order; the address is the RAM it is linked for.
constexpr CarriedStage kCarried[] = {
    {"first_default", monitor_data::kFirstStage_first_default, 0x4A2400},
    {"first_kind5", monitor_data::kFirstStage_first_kind5, 0x51A000},
    {"first_kind8", monitor_data::kFirstStage_first_kind8, 0x612400},
};

}  // namespace

const FirstStageImage* FirstStageFor(int kind) {
  static const CarriedStages stages(kCarried);
  const auto build = StageBuildFor(kind);
  return build ? stages.Image(*build) : nullptr;
}

}  // namespace vadra
