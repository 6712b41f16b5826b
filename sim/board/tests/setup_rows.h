#pragma once
// The register set-up of kinds 2, 3, 6 and 7, row by row, as the board must
// see it, and the frames the loader sends for one row.
#include <cstdint>
#include <vector>

#include "fake_port.h"

namespace vadra::sim::test {

struct Row {
  uint32_t address;
  int width;  // 16: through the stub
  uint32_t value;
};

inline const std::vector<Row> kSetup = {
    {0xFFF004, 16, 0xA206}, {0xFFF000, 16, 0x6208}, {0xFFF021, 8, 0x44},   {0xFFF006, 8, 0x48},
    {0xFFF040, 32, 0x1F7F}, {0xFFF044, 32, 0x13},   {0xFFF048, 32, 0x7FF7D}, {0xFFF04C, 32, 0x400013},
    {0xFFF011, 8, 0xFF},    {0xFFF013, 8, 0x21},    {0xFFF015, 8, 0xFF},   {0xFFF019, 8, 0x4A},
    {0xFFF01B, 8, 0x4A},    {0xFFF01D, 8, 0x4A},    {0xFFF01F, 8, 0x20},   {0x1E38, 16, 0x0A05},
    {0x1E30, 16, 0x0382},   {0x1E32, 16, 0xEFFE},   {0x1E34, 16, 0x9C35},  {0x1E36, 16, 0x00B6},
    {0x1E38, 16, 0x0000},   {0x1F00, 16, 0xF907},   {0x1F02, 16, 0xF301},  {0x1F04, 16, 0x00E0},
    {0x1F06, 16, 0x0101},   {0x1F08, 16, 0xF903},   {0x1F0A, 16, 0xF301},  {0x1F0C, 16, 0x0049},
    {0x1F0E, 16, 0x0101},   {0x1F30, 16, 0xF903},   {0x1F32, 16, 0xF201},  {0x1F34, 16, 0x0049},
    {0x1F36, 16, 0x0041},   {0x1F38, 16, 0xF907},   {0x1F3A, 16, 0xF381},  {0x1F3C, 16, 0x0040},
    {0x1F3E, 16, 0x0141},
};

inline std::vector<uint8_t> Bytes(uint32_t v, int n) {
  std::vector<uint8_t> r;
  for (int i = n - 1; i >= 0; --i) r.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return r;
}

// A direct write (answered), or the stub's write (answered) and its run (not).
inline std::vector<std::vector<uint8_t>> FramesOf(const Row& r) {
  if (r.width != 16) return {Frame(0x81, AddressPayload(r.address, Bytes(r.value, r.width / 8)))};
  std::vector<uint8_t> stub = Bytes(r.value, 2);
  for (uint32_t w : {0x207Cu, r.address >> 16, r.address & 0xFFFF, 0x227Cu, 0u, 0x810u, 0x3091u, 0x4E75u})
    for (uint8_t b : Bytes(w, 2)) stub.push_back(b);
  return {Frame(0x81, AddressPayload(0x810, stub)), Frame(0x82, AddressPayload(0x812))};
}

}  // namespace vadra::sim::test
