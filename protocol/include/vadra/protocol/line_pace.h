#pragma once
// How much one exchange carries on this line. A clean line keeps the
// protocol's full frames. After a loss, either the pieces halve (a long frame
// is the likelier to meet a fault) and a run of clean exchanges doubles them
// again (Lost, Clean: the reads, the first stage's frames), or the piece is
// the one that carries the most at the loss rate seen (Exchanged, PieceFor:
// the programming frames).
#include <algorithm>
#include <cmath>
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

  // Pieces chosen from the loss seen instead of halving at each loss: every
  // exchange reports its characters on the line (frame and answer, each
  // sending) and how many of its sendings went unanswered or were refused.
  // The rate is counted over about the last kLossWindow exchanges, so that a
  // burst of faults is forgotten once the line is clean again.
  static constexpr double kLossWindow = 128;
  void Exchanged(uint32_t characters, uint32_t lostSendings) {
    const double keep = 1.0 - 1.0 / kLossWindow;
    characters_ = characters_ * keep + characters;
    lost_ = lost_ * keep + lostSendings;
    if (lostSendings != 0) lossSeen_ = true;
  }
  bool LossSeen() const { return lossSeen_; }
  // Characters lost in every one sent, as seen so far; 0 before any loss.
  double LossRate() const { return characters_ > 0 ? lost_ / characters_ : 0; }

  // What an exchange costs besides its own characters, in character times
  // of the line: `turn` for each sending (the pause before it and the
  // board's turnaround), `lost` more for one that goes unanswered or is
  // refused (the wait and quiet that end it).
  struct Costs {
    double turn = 0;
    double lost = 0;
  };
  // The piece, from the smallest up to the full frame, that carries the
  // most a second at the loss seen: a lost sending costs its characters,
  // its turn and `lost` again, and a longer frame is the likelier to meet
  // a fault. `frameCharacters` is what a frame adds to its data (address,
  // framing and the answer).
  uint32_t PieceFor(const Costs& costs, uint32_t frameCharacters) const {
    const double q = std::min(0.5, LossRate());
    uint32_t best = full_;
    double bestCost = 0;
    for (uint32_t piece = full_;; piece = std::max(smallest_, (piece - 8) & ~1u)) {
      const double characters = piece + frameCharacters;
      const double fails = 1.0 - std::pow(1.0 - q, characters);
      const double sending = characters + costs.turn;
      const double perByte = (sending + fails / (1.0 - fails) * (sending + costs.lost)) / piece;
      if (piece == full_ || perByte < bestCost) {
        best = piece;
        bestCost = perByte;
      }
      if (piece == smallest_) break;
    }
    return best;
  }

 private:
  uint32_t full_;
  uint32_t smallest_;
  uint32_t piece_;
  uint32_t clean_ = 0;
  double characters_ = 0;
  double lost_ = 0;
  bool lossSeen_ = false;
};

}  // namespace vadra
