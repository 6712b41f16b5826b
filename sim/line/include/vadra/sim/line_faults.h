#pragma once
// Seeded line faults: each received character of one direction is dropped or
// has one of its bits flipped at a given rate. The decisions come from a small
// generator of our own (not the standard distributions, whose output differs
// between libraries), so a seed gives the same faults on every build and run.
#include <cstdint>

namespace vadra::sim {

struct LineFaults {
  double dropRate = 0;     // 0..1, share of received characters lost
  double corruptRate = 0;  // 0..1, share of the remaining ones with one bit flipped
  uint64_t seed = 1;
  bool Active() const { return dropRate > 0 || corruptRate > 0; }
};

// The decisions for one direction, in the order the characters arrive.
class FaultStream {
 public:
  explicit FaultStream(const LineFaults& faults = {});
  enum class Verdict { Keep, Drop, Corrupt };
  // For a corrupted character, `value` comes back with one bit flipped.
  Verdict Next(uint8_t& value);

 private:
  uint64_t NextWord();
  double NextUnit();
  LineFaults faults_;
  uint64_t state_;
};

}  // namespace vadra::sim
