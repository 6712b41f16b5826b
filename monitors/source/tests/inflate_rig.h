#pragma once
// in_inflate (src/de_inflate.s with the byte copy of de_lz4.s, linked on its
// own at kCode) on the 68010 interpreter, over RAM that notes every access
// the decoder has no business making. The flash is plain RAM here: the
// decoder only reads it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vadra/m68k/bus.h"
#include "vadra/m68k/cpu.h"

namespace vadra::inflate_test {

// Where things go; kCode, kTables and kVariables are the decoder's link
// addresses (tests/CMakeLists.txt).
inline constexpr uint32_t kCode = 0x10000;
inline constexpr uint32_t kTables = 0x20000;
inline constexpr uint32_t kTablesEnd = 0x20800;  // the tables and the decoder's variables
inline constexpr uint32_t kReturn = 0x0F000;     // `bra.s .`, where in_inflate returns
inline constexpr uint32_t kStackTop = 0x8000;
inline constexpr uint32_t kInput = 0x100000;  // plus 0 or 1
inline constexpr uint32_t kOutput = 0x200000;
inline constexpr uint32_t kFlash = 0x400000;
inline constexpr uint32_t kFlashEnd = 0x480000;
inline constexpr uint32_t kDataFirst = 0x80000;  // the area reads are watched in

struct Call {
  std::vector<uint8_t> stream;  // loaded at the input address
  uint32_t length;              // d0: may be shorter than the stream, whose rest must then go unread
  uint32_t count;               // d1
  uint32_t address;             // d2: the flash address the block is for
  uint32_t inputOffset = 0;     // 0 or 1: the stream's parity
};

struct Result {
  bool carry = false;
  std::vector<uint8_t> output;  // the count bytes at the output afterwards
  uint64_t cycles = 0;
  // What went wrong besides the answer: reads or writes out of bounds,
  // registers or SR not as the routine's header promises, a fault.
  std::vector<std::string> problems;
};

class InflateRig {
 public:
  explicit InflateRig(const std::vector<uint8_t>& decoder);
  ~InflateRig();
  InflateRig(const InflateRig&) = delete;
  InflateRig& operator=(const InflateRig&) = delete;

  // The flash's cells (all 0xFF at first), which matches may read below the
  // call's address.
  uint8_t* Flash();

  // Calls in_inflate with the carry flag set to `carryBefore` (tests pass
  // the opposite of the answer they expect).
  Result Inflate(const Call& call, bool carryBefore);

 private:
  class WatchedRam;
  std::unique_ptr<WatchedRam> ram_;
  std::unique_ptr<sim::Cpu> cpu_;
};

std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace vadra::inflate_test
