#pragma once
// Reader of the binary single-instruction vector files (*.json.bin).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vadra::sim::testing {

struct VectorState {
  // d0..d7, a0..a6, usp, ssp, sr, pc (the address of the next prefetch).
  uint32_t regs[19] = {};
  uint16_t prefetch[2] = {};
  std::vector<std::pair<uint32_t, uint16_t>> ram;  // even address, big-endian word
};

struct VectorTest {
  std::string name;
  VectorState initial;
  VectorState final;
  uint32_t cycles = 0;
  bool addressError = false;  // the bus log holds an address-error cycle
};

// Reads a whole file. False with a reason on a malformed or unreadable file.
bool ReadVectorFile(const std::string& path, std::vector<VectorTest>& tests, std::string& error);

}  // namespace vadra::sim::testing
