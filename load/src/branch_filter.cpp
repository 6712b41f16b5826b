#include "branch_filter.h"

namespace vadra {

namespace {

uint32_t Get(std::span<const uint8_t> b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | b[at + i];
  return v;
}

void Put(std::span<uint8_t> b, size_t at, size_t n, uint32_t v) {
  for (size_t i = n; i-- > 0; v >>= 8) b[at + i] = static_cast<uint8_t>(v);
}

// The length of the displacement after the opcode word at `at` that the
// filter rewrites (2 or 4), or 0 when it leaves that word alone.
size_t DisplacementAfter(std::span<const uint8_t> b, size_t at) {
  const uint32_t op = Get(b, at, 2);
  if ((op == 0x6100 || op == 0x4EBA || op == 0x4EFA) && at + 4 <= b.size()) return 2;
  if (op == 0x61FF && at + 6 <= b.size()) return 4;
  return 0;
}

// sign: +1 turns displacements into targets, -1 back.
void Walk(std::span<uint8_t> block, uint32_t address, int sign) {
  for (size_t at = 0; at + 2 <= block.size();) {
    const size_t n = DisplacementAfter(block, at);
    if (n == 0) {
      at += 2;
      continue;
    }
    const uint32_t from = address + static_cast<uint32_t>(at) + 2;
    const uint32_t v = Get(block, at + 2, n);
    Put(block, at + 2, n, sign > 0 ? v + from : v - from);
    at += 2 + n;
  }
}

}  // namespace

void FilterBranches(std::span<uint8_t> block, uint32_t address) { Walk(block, address, +1); }

void UnfilterBranches(std::span<uint8_t> block, uint32_t address) { Walk(block, address, -1); }

}  // namespace vadra
