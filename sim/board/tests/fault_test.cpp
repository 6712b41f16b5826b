// Board faults: reproducible for a seed.
#include <gtest/gtest.h>

#include <chrono>

#include "rig.h"

namespace vadra::sim::test {
namespace {

// Runs boards with faults switched on and compares what they answer. Answers() builds a fresh
// board for each run and sends this same frame over and over, so two runs differ only by their
// options and seed. The erase cases go further and call the monitor first.
const std::vector<uint8_t> kByteWrite = Hex("02 00 81 05 00 00 08 20 44 F2 03");  // 0x44 to 0x820

std::vector<uint8_t> Answers(BoardOptions o, int frames) {
  Rig rig(o);
  // An empty result means that the board never woke, not that its frames went unanswered.
  if (rig.Wake().empty()) return {};
  std::vector<uint8_t> all;
  for (int i = 0; i < frames; ++i) {
    const std::vector<uint8_t> a = rig.Exchange(kByteWrite, rig.BootLine());
    // Silence is recorded as 0x00, so that position i still stands for frame i.
    all.push_back(a.empty() ? 0x00 : a[0]);
  }
  return all;
}

TEST(Faults, NakRateIsTheSameForTheSameSeed) {
  BoardOptions o = Rig::Options(2);
  o.nakRate = 0.4;
  o.seed = 7;
  const std::vector<uint8_t> first = Answers(o, 40);
  EXPECT_EQ(first, Answers(o, 40));
  // Both answers must occur; otherwise a board that ignored the rate would pass the comparison
  // above.
  EXPECT_NE(std::count(first.begin(), first.end(), 0x15), 0);
  EXPECT_NE(std::count(first.begin(), first.end(), 0x06), 0);
  o.seed = 8;
  EXPECT_NE(first, Answers(o, 40));
}

TEST(Faults, ChosenFramesNakAndSilenceAfterN) {
  BoardOptions o = Rig::Options(3);
  o.nakFrames = {2};
  o.silentAfterFrames = 3;
  // Frames count from 1 and a refused one counts too: the second gets NAK, the third ACK, and the
  // fourth and fifth nothing.
  EXPECT_EQ(Answers(o, 5), Hex("06 15 06 00 00"));
}

TEST(Faults, NeverWakes) {
  for (int kind : {2, 9, 10}) {
    BoardOptions o = Rig::Options(kind);
    o.neverWakes = true;
    Rig rig(o);
    EXPECT_TRUE(rig.Wake().empty()) << "kind " << kind;
  }
}

TEST(Faults, FailedAndSlowErase) {
  struct Case {
    int kind;
    std::vector<uint8_t> erase;
    std::vector<uint8_t> answer;
  };
  const std::vector<Case> cases = {
      {2, Hex("02 00 8F 00 8F 03"), Hex("06 15")},
      {4, Hex("02 00 8F 00 8F 03"), Hex("06 15")},
      {9, Hex("02 00 8F 00 8F 03"), Hex("06 15")},
      {10, Hex("02 00 8F 00 8F 03"), Hex("15")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    BoardOptions o = Rig::Options(c.kind);
    o.eraseFails = true;
    o.eraseMs = 300;
    Rig rig(o);
    ASSERT_FALSE(rig.Wake().empty());
    ASSERT_TRUE(rig.Exchange(Frame(0x82, AddressPayload(Board::RunAddressOf(c.kind))), rig.BootLine()).empty());
    ASSERT_TRUE(rig.board.State().monitorRunning);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.Exchange(c.erase, rig.BootLine()), c.answer);
    // The failure may be reported only after the full erase time, not at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  }
}

}  // namespace
}  // namespace vadra::sim::test
