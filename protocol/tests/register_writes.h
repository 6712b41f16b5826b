#pragma once
// Reading register writes back out of the bytes a link sent: direct 0x81
// writes of 1 or 4 bytes, and 18-byte stubs followed by their run frame.
// Also the sequence each kind is expected to produce, written out row by row.
#include <cstdint>
#include <ostream>
#include <vector>

#include "fake_port.h"

namespace vadra::testing {

struct RegisterWrite {
  uint32_t address;
  int width;  // 8, 32, or 16 for a stub write
  uint32_t value;
  friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
  friend std::ostream& operator<<(std::ostream& os, const RegisterWrite& w);
};

// Unanswered resends of a frame count once; a stub counts only once its run
// frame follows.
std::vector<RegisterWrite> DecodeRegisterWrites(const std::vector<Bytes>& writes);

// The sequence for kinds 2, 3, 6, 7, with the differences the other kinds
// 1..8 have.
std::vector<RegisterWrite> ExpectedRegisterWrites(int kind);

}  // namespace vadra::testing
