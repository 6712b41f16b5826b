#pragma once
// What the carried stages (the fast stage, the first stage) share: their
// S-records read into one run of bytes, and the CRC-32 the loader proves
// them by.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vadra/monitors/fast_stage.h"

namespace vadra {

// CRC-32 (IEEE, as zlib computes it).
uint32_t StageCrc32(std::span<const uint8_t> data);

// A stage's bytes from its S-records (back to back, as embedded): S0 is the
// header, S3 records must follow on from `address` without a gap, the S7's
// entry must be `address`. Anything else, or a bad checksum, gives nothing,
// and the loader does without the stage.
std::optional<std::vector<uint8_t>> DecodeStageRecords(std::string_view text, uint32_t address);

// One build of a stage as carried: its name, its embedded S-records and the
// free RAM it is linked for.
struct CarriedStage {
  const char* name;
  const char* text;
  uint32_t address;
};

// The carried builds, decoded once; a build whose records are bad is missing.
// Lives where it was made (a function's static): its images point into it.
template <size_t N>
class CarriedStages {
 public:
  explicit CarriedStages(const CarriedStage (&carried)[N]) {
    for (size_t i = 0; i < N; ++i) {
      auto bytes = DecodeStageRecords(carried[i].text, carried[i].address);
      if (!bytes) continue;
      bytes_[i] = std::move(*bytes);
      images_[i] = FastStageImage{carried[i].name, carried[i].address, bytes_[i], StageCrc32(bytes_[i])};
    }
  }
  CarriedStages(const CarriedStages&) = delete;
  CarriedStages& operator=(const CarriedStages&) = delete;

  const FastStageImage* Image(size_t build) const {
    return build < N && images_[build] ? &*images_[build] : nullptr;
  }

 private:
  std::vector<uint8_t> bytes_[N];
  std::optional<FastStageImage> images_[N];
};

// Which of the three builds (default, kind5, kind8) serves a kind whose
// carried monitor is ours (1 to 8); none for another kind.
std::optional<size_t> StageBuildFor(int kind);

}  // namespace vadra
