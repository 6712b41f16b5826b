#pragma once
// How much one exchange carries on this line. A clean line keeps the
// protocol's full frames; after a loss the pieces halve (a long frame is the
// likelier to meet a fault), and a run of clean exchanges doubles them again.
#include <algorithm>
#include <cstdint>

namespace vadra {

// Pieces are never cut below this: with the frame's own ten bytes and the
// wait a lost one costs, smaller pieces carry less a second even where one
// character in a hundred is lost.
inline constexpr uint32_t kSmallestPiece = 32;

class LinePace {
 public:
  // Clean exchanges in a row before the pieces double.
  static constexpr uint32_t kCleanRun = 8;

  constexpr LinePace(uint32_t full, uint32_t smallest) : full_(full), smallest_(smallest), piece_(full) {}

  bool Full() const { return piece_ >= full_; }
  uint32_t Piece() const { return piece_; }

  void Lost() {
    clean_ = 0;
    // Even, so that a piece of flash words stays whole words.
    piece_ = std::max(smallest_, (piece_ / 2) & ~1u);
  }
  void Smallest() {
    clean_ = 0;
    piece_ = smallest_;
  }
  void Clean() {
    if (Full() || ++clean_ < kCleanRun) return;
    clean_ = 0;
    piece_ = std::min(full_, piece_ * 2);
  }

 private:
  uint32_t full_;
  uint32_t smallest_;
  uint32_t piece_;
  uint32_t clean_ = 0;
};

}  // namespace vadra
