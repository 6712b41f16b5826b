#include "vadra/sim/line_faults.h"

namespace vadra::sim {

FaultStream::FaultStream(const LineFaults& faults) : faults_(faults), state_(faults.seed) {}

// splitmix64: tiny, well mixed, and fully defined by its seed.
uint64_t FaultStream::NextWord() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double FaultStream::NextUnit() { return static_cast<double>(NextWord() >> 11) * 0x1.0p-53; }

FaultStream::Verdict FaultStream::Next(uint8_t& value) {
  if (!faults_.Active()) return Verdict::Keep;
  // Both draws are made for every character so that one rate does not shift
  // the decisions of the other.
  const double drop = NextUnit();
  const double corrupt = NextUnit();
  const unsigned bit = static_cast<unsigned>(NextWord() % 8);
  if (drop < faults_.dropRate) return Verdict::Drop;
  if (corrupt < faults_.corruptRate) {
    value = static_cast<uint8_t>(value ^ (1u << bit));
    return Verdict::Corrupt;
  }
  return Verdict::Keep;
}

}  // namespace vadra::sim
