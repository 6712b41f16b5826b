#include "vadra/monitors/fast_stage.h"

#include "stage_records.h"

namespace vadra {
namespace monitor_data {
// Generated at build time from the fast_*.srec files beside this folder.
extern const char kFastStage_fast_default[];
extern const char kFastStage_fast_kind5[];
extern const char kFastStage_fast_kind8[];
}  // namespace monitor_data

namespace {

// By build, in StageBuildFor's order; the address is the RAM it is linked for.
constexpr CarriedStage kCarried[] = {
    {"fast_default", monitor_data::kFastStage_fast_default, 0x4A0400},
    {"fast_kind5", monitor_data::kFastStage_fast_kind5, 0x518000},
    {"fast_kind8", monitor_data::kFastStage_fast_kind8, 0x610400},
};

}  // namespace

const FastStageImage* FastStageFor(int kind) {
  static const CarriedStages stages(kCarried);
  const auto build = StageBuildFor(kind);
  return build ? stages.Image(*build) : nullptr;
}

}  // namespace vadra
