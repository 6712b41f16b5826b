#include "vadra/monitors/fast_stage.h"

#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vadra {
namespace monitor_data {
// Generated at build time from the fast_*.srec files beside this folder.
extern const char kFastStage_fast_default[];
extern const char kFastStage_fast_kind5[];
extern const char kFastStage_fast_kind8[];
}  // namespace monitor_data

namespace {

struct Carried {
  const char* name;
  const char* text;
  uint32_t address;  // the free RAM the build is linked for
};
constexpr Carried kCarried[] = {
    {"fast_default", monitor_data::kFastStage_fast_default, 0x4A0400},
    {"fast_kind5", monitor_data::kFastStage_fast_kind5, 0x518000},
    {"fast_kind8", monitor_data::kFastStage_fast_kind8, 0x610400},
};
constexpr size_t kStages = std::size(kCarried);

uint32_t Crc32(std::span<const uint8_t> data) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The stage's bytes from its S-records (back to back, as embedded): S0 is
// the header, S3 records must follow on from `address` without a gap, the
// S7's entry must be `address`. Anything else, or a bad checksum, gives no
// image, and the loader keeps to the protocol's path.
std::optional<std::vector<uint8_t>> Decode(std::string_view text, uint32_t address) {
  std::vector<uint8_t> bytes;
  bool ended = false;
  size_t at = 0;
  auto byteAt = [&](size_t i) -> int {
    if (i + 1 >= text.size()) return -1;
    const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    return hi < 0 || lo < 0 ? -1 : hi << 4 | lo;
  };
  while (at < text.size()) {
    if (ended || text[at] != 'S' || at + 1 >= text.size()) return std::nullopt;
    const char type = text[at + 1];
    const int count = byteAt(at + 2);
    if (count < 1) return std::nullopt;
    std::vector<uint8_t> record;  // address, data, checksum
    unsigned sum = unsigned(count);
    for (int k = 0; k < count; ++k) {
      const int b = byteAt(at + 4 + 2 * size_t(k));
      if (b < 0) return std::nullopt;
      record.push_back(uint8_t(b));
      if (k + 1 < count) sum += unsigned(b);
    }
    if (uint8_t(~sum) != record.back()) return std::nullopt;
    at += 4 + 2 * size_t(count);
    if (type == '0') continue;
    if ((type != '3' && type != '7') || record.size() < 5) return std::nullopt;
    const uint32_t where =
        uint32_t(record[0]) << 24 | uint32_t(record[1]) << 16 | uint32_t(record[2]) << 8 | record[3];
    if (type == '7') {
      if (where != address) return std::nullopt;
      ended = true;
      continue;
    }
    if (where != address + bytes.size()) return std::nullopt;
    bytes.insert(bytes.end(), record.begin() + 4, record.end() - 1);
  }
  if (!ended || bytes.empty()) return std::nullopt;
  return bytes;
}

struct Stages {
  std::vector<uint8_t> bytes[kStages];
  std::optional<FastStageImage> images[kStages];
};

const Stages& Decoded() {
  static const Stages stages = [] {
    Stages s;
    for (size_t i = 0; i < kStages; ++i) {
      auto bytes = Decode(kCarried[i].text, kCarried[i].address);
      if (!bytes) continue;
      s.bytes[i] = std::move(*bytes);
      s.images[i] = FastStageImage{kCarried[i].name, kCarried[i].address, s.bytes[i], Crc32(s.bytes[i])};
    }
    return s;
  }();
  return stages;
}

}  // namespace

const FastStageImage* FastStageFor(int kind) {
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
