#include "stage_records.h"

namespace vadra {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint32_t StageCrc32(std::span<const uint8_t> data) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

std::optional<std::vector<uint8_t>> DecodeStageRecords(std::string_view text, uint32_t address) {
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

std::optional<size_t> StageBuildFor(int kind) {
  switch (kind) {
    case 1: case 2: case 3: case 4: case 6: case 7: return 0;
    case 5: return 1;
    case 8: return 2;
    default: return std::nullopt;
  }
}

}  // namespace vadra
