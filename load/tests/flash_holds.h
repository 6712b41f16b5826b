#pragma once
// The check every whole-load test ends with: the simulated board's whole
// flash holds the ROM file's bytes, and 0xFF everywhere else.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "vadra/sim/board.h"

namespace vadra::testing {

inline ::testing::AssertionResult FlashHolds(const sim::Board& board, int kind,
                                             const std::map<uint32_t, uint8_t>& expected) {
  const sim::Board::Region flash = sim::Board::FlashOf(kind);
  std::vector<uint8_t> have;
  if (!board.Peek(flash.first, flash.size, have)) return ::testing::AssertionFailure() << "no flash";
  for (uint32_t i = 0; i < flash.size; ++i) {
    const auto it = expected.find(flash.first + i);
    const uint8_t want = it == expected.end() ? 0xFF : it->second;
    if (have[i] != want) {
      return ::testing::AssertionFailure() << "flash at 0x" << std::hex << flash.first + i << " holds 0x"
                                           << int(have[i]) << ", not 0x" << int(want);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vadra::testing
