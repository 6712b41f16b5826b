// The pair matcher, alone and across the sync attempts of a wake-up.
#include <gtest/gtest.h>

#include <string>

#include "fake_port.h"
#include "register_writes.h"
#include "vadra/target/connect.h"
#include "vadra/target/session.h"
#include "vadra/target/target_tables.h"

namespace vadra {
namespace {

using testing::Bytes;
using testing::FakeLine;

struct MatchCase {
  std::string name;
  const uint8_t* pattern;
  Bytes bytes;
  int completesAt;  // index of the byte that completes the pair, -1 for none
};

TEST(PairMatcher, ResetsOnAMismatchWithoutRecomparing) {
  const std::vector<MatchCase> cases = {
      {"** after a stray byte", syncAnswer, {0x2A, 0x78, 0x2A, 0x2A}, 3},
      {"plain **", syncAnswer, {0x2A, 0x2A}, 1},
      // The second 00 resets the count and is not taken as a first 00.
      {"00 00 6E", kind1Answer, {0x00, 0x00, 0x6E}, -1},
      {"00 6E", kind1Answer, {0x00, 0x6E}, 1},
      {"6E 00 6E", kind1Answer, {0x6E, 0x00, 0x6E}, 2},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    int m = 0;
    int at = -1;
    for (size_t i = 0; i < c.bytes.size() && at < 0; ++i)
      if (MatchPairByte(c.pattern, c.bytes[i], m)) at = static_cast<int>(i);
    EXPECT_EQ(at, c.completesAt);
  }
}

class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ClearTargetTables();
    selectedKind = 2;
    ResetTargetTables();
  }
  void TearDown() override {
    ReleaseTarget();
    testing::ClearTargetTables();
    selectedKind = 9;
  }
  // Answers each sync request with the next reply of the script.
  void AnswerSync(std::vector<Bytes> replies) {
    auto left = std::make_shared<std::deque<Bytes>>(replies.begin(), replies.end());
    line->onWrite = [left](FakeLine& l, const Bytes& b) {
      if (b != Bytes(syncRequest, syncRequest + 5) || left->empty()) return;
      l.Queue(left->front());
      left->pop_front();
    };
  }
  int SyncRequests() const {
    int n = 0;
    for (const Bytes& w : line->Writes()) n += w == Bytes(syncRequest, syncRequest + 5);
    return n;
  }

  std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
  testing::FakePortScope scope{line};
};

TEST_F(SyncTest, AStrayByteBetweenStarsStillCompletesOneAttempt) {
  AnswerSync({{0x2A, 0x78, 0x2A, 0x2A}});
  targetLink = std::make_unique<BrontalIO>(0, 0, 0);
  EXPECT_TRUE(WakeTarget());
  EXPECT_EQ(SyncRequests(), 1);
}

TEST_F(SyncTest, ALoneStarCountsTowardsTheNextAttempt) {
  AnswerSync({{0x2A}, {0x2A}});
  targetLink = std::make_unique<BrontalIO>(0, 0, 0);
  EXPECT_TRUE(WakeTarget());
  EXPECT_EQ(SyncRequests(), 2);
}

TEST_F(SyncTest, FiveSilentAttemptsFail) {
  targetLink = std::make_unique<BrontalIO>(0, 0, 0);
  EXPECT_FALSE(WakeTarget());
  EXPECT_EQ(SyncRequests(), 5);
  // One break before the first request, none between attempts.
  int breaks = 0;
  for (const auto& e : line->Events()) breaks += e.kind == testing::LineEvent::Kind::BreakOn;
  EXPECT_EQ(breaks, 1);
}


// A board that finishes the handshake and then answers pings only at `pingBaud`
// (0: never).
void HandshakeThenPingsAt(FakeLine& line, int32_t pingBaud) {
  line.onWrite = [pingBaud](FakeLine& l, const Bytes& b) {
    if (b == Bytes(syncRequest, syncRequest + 5)) l.Queue({0x2A, 0x2A});
    if (testing::IsPing(b) && l.Settings().baudRate == pingBaud) l.Queue({kAck});
  };
}

TEST_F(SyncTest, HandshakeWithoutPingsGivesMinusTwoAfterTheMonitorProbe) {
  HandshakeThenPingsAt(*line, 0);
  EXPECT_EQ(ConnectTarget(), -2);
  EXPECT_FALSE(monitorRunning);
  // The last five pings probe for a running monitor at 38400 8N1.
  const auto events = line->Events();
  std::vector<LineSettings> pingSettings;
  for (const auto& e : events)
    if (e.kind == testing::LineEvent::Kind::Write && testing::IsPing(e.bytes)) pingSettings.push_back(e.settings);
  ASSERT_EQ(pingSettings.size(), 10u);
  EXPECT_EQ(pingSettings.front(), (LineSettings{9600, 0, 0, 8}));
  EXPECT_EQ(pingSettings.back(), (LineSettings{38400, 0, 0, 8}));
}

TEST_F(SyncTest, AMonitorAnsweringAt38400IsFoundRunning) {
  HandshakeThenPingsAt(*line, 38400);
  EXPECT_EQ(ConnectTarget(), 2);
  EXPECT_TRUE(monitorRunning);
  monitorRunning = false;
}

}  // namespace
}  // namespace vadra
