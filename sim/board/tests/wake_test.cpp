// Each kind wakes only on its own handshake, at its own rate and parity.
#include <gtest/gtest.h>

#include "rig.h"

namespace vadra::sim::test {
namespace {

// Sends wake-up sequences to new boards and judges them by the bytes that come back and the phase
// reached. Rig::Wake holds the right sequence for each kind; tests of lost attempts carry on from
// it, while tests of wrong input spell out their own steps. Order matters: kinds 2 to 8 need a
// break, the wake-up request and then the sync, which is answered by two stars, and kind 5 wants
// its own message before these. Kind 9 needs a message at odd parity before a ping, and kind 10
// only a ping at 38400.
TEST(Wake, EveryKindAnswersItsOwnHandshakeThenPings) {
  for (int kind = 1; kind <= 10; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    BoardOptions o = Rig::Options(kind);
    // Matters for kind 1, whose default start listens at 19200 and would miss the 9600 handshake
    // that Wake sends.
    o.kind1Start = Kind1Start::Receiver9600;
    Rig rig(o);
    const std::vector<uint8_t> answer = rig.Wake();
    EXPECT_EQ(answer, kind == 9 || kind == 10 ? kAck : kStars);
    EXPECT_EQ(rig.board.State().phase, BoardPhase::Boot);
    EXPECT_EQ(rig.Exchange(kPing, rig.BootLine()), kAck) << "one ACK for the one 0x05 of a ping";
  }
}

// Handshakes that must not wake the board, as rows: what is sent, in order.
struct Step {
  enum { Bytes, Break } what;
  // The text and format are used only by Bytes steps; a Break row fills them in just to complete
  // the initialiser.
  std::string hex;
  UartFormat format;
};
struct Miss {
  const char* name;
  int kind;
  std::vector<Step> steps;
};

TEST(Wake, WrongHandshakeRateOrParityLeavesTheBoardAsleep) {
  const std::vector<Miss> misses = {
      {"kinds 1-8: no break", 2, {{Step::Bytes, "10 27 10 03", k9600N}, {Step::Bytes, "10 1E 54 10 03", k9600N}}},
      {"kinds 1-8: odd parity",
       3,
       {{Step::Break, "", k9600N}, {Step::Bytes, "10 27 10 03", k9600O}, {Step::Bytes, "10 1E 54 10 03", k9600O}}},
      {"kinds 1-8: 19200",
       6,
       {{Step::Break, "", k9600N}, {Step::Bytes, "10 27 10 03", k19200N}, {Step::Bytes, "10 1E 54 10 03", k19200N}}},
      {"kind 5 without its message",
       5,
       {{Step::Break, "", k9600N}, {Step::Bytes, "10 27 10 03", k9600N}, {Step::Bytes, "10 1E 54 10 03", k9600N}}},
      {"kinds 1-8: sync before wake-up", 7, {{Step::Bytes, "10 1E 54 10 03", k9600N}}},
      {"kinds 1-8: ping before wake-up", 8, {{Step::Bytes, "05 0A 14 28", k9600N}}},
      {"kind 9: message without parity",
       9,
       {{Step::Bytes, "10 1E 4D 10 03", k9600N}, {Step::Bytes, "05 0A 14 28", k9600N}}},
      {"kind 9: ping without its message", 9, {{Step::Bytes, "05 0A 14 28", k9600N}}},
      {"kind 10: ping at 9600", 10, {{Step::Bytes, "05 0A 14 28", k9600N}}},
      {"kind 10: ping at 115200", 10, {{Step::Bytes, "05 0A 14 28", k115200N}}},
  };
  for (const Miss& m : misses) {
    SCOPED_TRACE(m.name);
    Rig rig(m.kind);
    std::vector<uint8_t> answers;
    // Replies are gathered over all the steps, so an answer to an early step fails the case too.
    for (const Step& s : m.steps) {
      if (s.what == Step::Break) rig.port.PushBreak();
      else for (uint8_t b : rig.Exchange(Hex(s.hex), s.format)) answers.push_back(b);
    }
    EXPECT_TRUE(answers.empty());
    if (m.kind != 10) {  // kind 10 listens from power-on
      EXPECT_NE(rig.board.State().phase, BoardPhase::Boot);
    }
  }
}

TEST(Wake, Kind1At19200AnswersThenListensAt9600) {
  Rig rig(1);  // receiver firmware at 19200
  EXPECT_TRUE(rig.Exchange(kPing, k9600N).empty());
  rig.port.PushBreak();
  // At this rate the wake-up request itself is answered, with 00 6E, before any sync is sent.
  EXPECT_EQ(rig.Exchange(Hex("10 27 10 03"), k19200N), Hex("00 6E"));
  // The loader's repeated break and request get the answer again.
  rig.port.PushBreak();
  EXPECT_EQ(rig.Exchange(Hex("10 27 10 03"), k19200N), Hex("00 6E"));
  EXPECT_EQ(rig.Exchange(Hex("10 1E 54 10 03"), k19200N), kStars);
  // The sync is the turning point: requests up to it go at 19200, the ping after it at 9600.
  EXPECT_EQ(rig.board.State().format, k9600N);
  EXPECT_EQ(rig.Exchange(kPing, k9600N), kAck);
}

TEST(Wake, Kind1CanListenAt9600FromPowerOn) {
  BoardOptions o = Rig::Options(1);
  o.kind1Start = Kind1Start::BootAt9600;
  Rig rig(o);
  // Wake is not called; repeating the ping shows that answering one does not stop the board
  // listening.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.Exchange(kPing, k9600N), kAck);
}

TEST(Wake, Kind9SecondAttemptAtOddParityIsAnswered) {
  Rig rig(9);
  // First attempt lost: the board took the message but its answers went nowhere.
  rig.Wake();
  // Second attempt: the message again and pings, all at odd parity.
  EXPECT_TRUE(rig.Exchange(Hex("10 1E 4D 10 03"), k9600O).empty());
  // The first attempt ended with a ping without parity, yet after the repeated message the board
  // takes one at odd parity.
  EXPECT_EQ(rig.Exchange(kPing, k9600O), kAck);
}

TEST(Wake, LostStarsAreMadeGoodByTheNextSyncAttempt) {
  Rig rig(2);
  EXPECT_EQ(rig.Wake(), kStars);
  // The sync alone is enough, with no new break or wake-up request.
  EXPECT_EQ(rig.Exchange(Hex("10 1E 54 10 03"), k9600N), kStars);
}

TEST(Wake, LenientPortNeedsNoBreakAndNoFormat) {
  BoardOptions o = Rig::Options(3);
  // On a strict port a kind 3 board would stay asleep here, as no break is pushed and both frames
  // come at 115200 with odd parity.
  Rig rig(o, /*lenient=*/true);
  EXPECT_TRUE(rig.Exchange(Hex("10 27 10 03"), k115200O).empty());
  EXPECT_EQ(rig.Exchange(Hex("10 1E 54 10 03"), k115200O), kStars);
}

}  // namespace
}  // namespace vadra::sim::test
