#include "vadra/monitors/first_stage.h"

#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "stage_records.h"

namespace vadra {
namespace monitor_data {
// Generated at build time from the first_*.srec files beside this folder.
extern const char kFirstStage_first_default[];
extern const char kFirstStage_first_kind5[];
extern const char kFirstStage_first_kind8[];
}  // namespace monitor_data

namespace {

struct Carried {
  const char* name;
  const char* text;
  uint32_t address;  // the free RAM the build is linked for
};
constexpr Carried kCarried[] = {
    {"first_default", monitor_data::kFirstStage_first_default, 0x4A2400},
    {"first_kind5", monitor_data::kFirstStage_first_kind5, 0x51A000},
    {"first_kind8", monitor_data::kFirstStage_first_kind8, 0x612400},
};
constexpr size_t kStages = std::size(kCarried);

struct Stages {
  std::vector<uint8_t> bytes[kStages];
  std::optional<FirstStageImage> images[kStages];
};

const Stages& Decoded() {
  static const Stages stages = [] {
    Stages s;
    for (size_t i = 0; i < kStages; ++i) {
      auto bytes = DecodeStageRecords(kCarried[i].text, kCarried[i].address);
      if (!bytes) continue;
      s.bytes[i] = std::move(*bytes);
      s.images[i] = FirstStageImage{kCarried[i].name, kCarried[i].address, s.bytes[i], StageCrc32(s.bytes[i])};
    }
    return s;
  }();
  return stages;
}

}  // namespace

const FirstStageImage* FirstStageFor(int kind) {
  size_t stage = 0;
  switch (kind) {
    case 1: case 2: case 3: case 4: case 6: case 7: stage = 0; break;
    case 5: stage = 1; break;
    case 8: stage = 2; break;
    default: return nullptr;
  }
  const auto& image = Decoded().images[stage];
  return image ? &*image : nullptr;
}

}  // namespace vadra
