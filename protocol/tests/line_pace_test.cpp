// The pieces a line that loses characters gets: from the loss seen, never
// below the smallest, and back to the full frame once the loss is forgotten.
#include <gtest/gtest.h>

#include "vadra/protocol/line_pace.h"

namespace vadra {
namespace {

constexpr uint32_t kFrameCharacters = 11;

// A pace that has seen `lost` sendings lost, spread evenly over `exchanges`
// of `characters` each.
LinePace Seen(uint32_t exchanges, uint32_t characters, uint32_t lost) {
  LinePace pace(245, 32);
  for (uint32_t i = 0; i < exchanges; ++i) pace.Exchanged(characters, (i + 1) * lost / exchanges - i * lost / exchanges);
  return pace;
}

TEST(LinePace, PiecesShrinkWithTheLossSeenAndNeverBelowTheSmallest) {
  const LinePace::Costs costs{40, 500};
  EXPECT_FALSE(LinePace(245, 32).LossSeen());
  EXPECT_EQ(LinePace(245, 32).PieceFor(costs, kFrameCharacters), 245u);
  uint32_t before = 246;
  // Sendings lost in 100 exchanges of 256 characters: from rare to one in two.
  for (uint32_t lost : {1u, 5u, 20u, 50u}) {
    SCOPED_TRACE(std::to_string(lost) + " lost");
    const LinePace pace = Seen(100, 256, lost);
    EXPECT_TRUE(pace.LossSeen());
    const uint32_t piece = pace.PieceFor(costs, kFrameCharacters);
    EXPECT_LE(piece, before);
    EXPECT_GE(piece, 32u);
    EXPECT_EQ(piece % 2, 1u * (piece == 245));  // even but for the full frame
    before = piece;
  }
  EXPECT_LT(before, 245u);
  EXPECT_EQ(Seen(10, 43, 10).PieceFor(costs, kFrameCharacters), 32u) << "every sending lost";
}

TEST(LinePace, ADearerLossGetsSmallerPieces) {
  const LinePace pace = Seen(100, 256, 40);
  EXPECT_LT(pace.PieceFor({40, 3000}, kFrameCharacters), pace.PieceFor({40, 100}, kFrameCharacters));
}

TEST(LinePace, AForgottenBurstGivesTheFullFrameBack) {
  LinePace pace = Seen(20, 256, 20);
  EXPECT_LT(pace.PieceFor({40, 500}, kFrameCharacters), 245u);
  for (int i = 0; i < 2000; ++i) pace.Exchanged(256, 0);
  EXPECT_EQ(pace.PieceFor({40, 500}, kFrameCharacters), 245u);
}

}  // namespace
}  // namespace vadra
