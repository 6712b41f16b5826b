#pragma once
// What the carried stages (the fast stage, the first stage) share: their
// S-records read into one run of bytes, and the CRC-32 the loader proves
// them by.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vadra {

// CRC-32 (IEEE, as zlib computes it).
uint32_t StageCrc32(std::span<const uint8_t> data);

// A stage's bytes from its S-records (back to back, as embedded): S0 is the
// header, S3 records must follow on from `address` without a gap, the S7's
// entry must be `address`. Anything else, or a bad checksum, gives nothing,
// and the loader does without the stage.
std::optional<std::vector<uint8_t>> DecodeStageRecords(std::string_view text, uint32_t address);

}  // namespace vadra
