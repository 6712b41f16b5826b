#pragma once
// lz_decode (src/de_lz4.s, assembled on its own) on the 68010 interpreter,
// over RAM that records every access the decoder has no business making.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vadra/m68k/bus.h"
#include "vadra/m68k/cpu.h"

namespace vadra::lz4_test {

// Where things go. The decoder is linked at 0 and run at kCode, so a
// reference to anything but its own code's position shows.
inline constexpr uint32_t kCode = 0x10000;
inline constexpr uint32_t kReturn = 0x0F000;  // `bra.s .`, where lz_decode returns
inline constexpr uint32_t kStackTop = 0x8000;
inline constexpr uint32_t kInput = 0x100000;  // plus 0 or 1, up to 1 MB
inline constexpr uint32_t kOutput = 0x200000;  // plus 0 or 1, up to 2 MB
inline constexpr uint32_t kDataFirst = 0x80000;  // the area reads are watched in
inline constexpr uint32_t kRamSize = 0x400000;

struct Call {
  std::vector<uint8_t> block;  // loaded at the input address
  uint32_t length;  // d0: may be shorter than the block, whose rest must then go unread
  uint32_t expected;  // d1
  uint32_t inputOffset = 0;  // 0 or 1: the block's parity
  uint32_t outputOffset = 0;
};

struct Result {
  bool carry = false;
  std::vector<uint8_t> output;  // the d1 bytes at a1 afterwards
  uint64_t cycles = 0;
  // What went wrong besides the answer: reads or writes out of bounds,
  // registers or SR not as the routine's header promises, a fault.
  std::vector<std::string> problems;
};

class Lz4Rig {
 public:
  // The decoder image (the file de_lz4.bin); lz_decode is its first routine.
  explicit Lz4Rig(const std::vector<uint8_t>& decoder);
  ~Lz4Rig();
  Lz4Rig(const Lz4Rig&) = delete;
  Lz4Rig& operator=(const Lz4Rig&) = delete;

  // Calls lz_decode with the carry flag set to `carryBefore` (tests pass the
  // opposite of the answer they expect, so one left unchanged cannot pass).
  Result Decode(const Call& call, bool carryBefore);

 private:
  class WatchedRam;
  std::unique_ptr<WatchedRam> ram_;
  std::unique_ptr<sim::Cpu> cpu_;
};

std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace vadra::lz4_test
