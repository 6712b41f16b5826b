// The pair matcher, alone and across the sync attempts of a wake-up, and what
// a connect makes of the answers and of a port that does not open.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>

#include "connect_printing.h"
#include "fake_port.h"
#include "register_writes.h"
#include "vadra/link/stop.h"
#include "vadra/protocol/connect.h"
#include "vadra/protocol/board_link.h"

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
  static BoardLinkSettings Kind2On(std::shared_ptr<FakeLine> line) {
    BoardLinkSettings c;
    c.kind = 2;
    c.driverFactory = testing::FakePortFactory(std::move(line));
    return c;
  }
  // A link on the line, as ConnectTarget acquires it, for calling the
  // wake-up alone.
  void OpenLink() {
    board.link =
        std::make_unique<MonitorLink>(board.settings.port, board.settings.driverFactory, stop, 0, 0);
    ASSERT_TRUE(board.link->port.PortIsOpen());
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

  StopRequest stop;
  testing::VirtualClockScope clock;
  std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
  BoardLink board{Kind2On(line), stop};
};

TEST_F(SyncTest, AStrayByteBetweenStarsStillCompletesOneAttempt) {
  AnswerSync({{0x2A, 0x78, 0x2A, 0x2A}});
  OpenLink();
  EXPECT_TRUE(WakeTarget(board));
  EXPECT_EQ(SyncRequests(), 1);
}

TEST_F(SyncTest, ALoneStarCountsTowardsTheNextAttempt) {
  AnswerSync({{0x2A}, {0x2A}});
  OpenLink();
  EXPECT_TRUE(WakeTarget(board));
  EXPECT_EQ(SyncRequests(), 2);
}

TEST_F(SyncTest, FiveSilentAttemptsFail) {
  OpenLink();
  EXPECT_FALSE(WakeTarget(board));
  EXPECT_EQ(SyncRequests(), 5);
  // One break before the first request, none between attempts.
  int breaks = 0;
  for (const auto& e : line->Events()) breaks += e.kind == testing::LineEvent::Kind::BreakOn;
  EXPECT_EQ(breaks, 1);
}


// A board that finishes the handshake and then answers pings only at `pingBaud`
// (0: never), and every data frame.
void HandshakeThenPingsAt(FakeLine& line, int32_t pingBaud) {
  line.onWrite = [pingBaud](FakeLine& l, const Bytes& b) {
    if (b == Bytes(syncRequest, syncRequest + 5)) l.Queue({0x2A, 0x2A});
    if (testing::IsPing(b) && l.Settings().baudRate == pingBaud) l.Queue({kAck});
    if (testing::IsFrame(b, 0x81)) l.Queue({kAck});
  };
}

TEST_F(SyncTest, HandshakeWithoutPingsGivesMinusTwoAfterTheMonitorProbe) {
  HandshakeThenPingsAt(*line, 0);
  EXPECT_EQ(ConnectTarget(board), ProtocolError::kNoPing);
  EXPECT_FALSE(board.monitorRunning);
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
  EXPECT_EQ(ConnectTarget(board), Found::kMonitorRunning);
  EXPECT_TRUE(board.monitorRunning);
}

TEST_F(SyncTest, AMonitorFoundByAnEarlierConnectIsNotTrusted) {
  HandshakeThenPingsAt(*line, 38400);
  ASSERT_EQ(ConnectTarget(board), Found::kMonitorRunning);
  const size_t before = line->Writes().size();
  // The board was reset between the two Starts: its boot firmware answers.
  HandshakeThenPingsAt(*line, 9600);
  EXPECT_EQ(ConnectTarget(board), Found::kBootFirmware);
  EXPECT_FALSE(board.monitorRunning);
  const auto writes = line->Writes();
  EXPECT_EQ(testing::DecodeRegisterWrites({writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end()}),
            testing::ExpectedRegisterWrites(2));
}

TEST_F(SyncTest, APortThatDoesNotOpenIsUnusableAndNothingIsSent) {
  line->openFailure = "port COM1 is in use";
  BoardLinkSettings missing;
  missing.kind = 2;
  missing.port = "/dev/vadra-no-such-tty";  // through the platform driver
  BoardLink onMissing(missing, stop);
  auto refusing = std::make_shared<FakeLine>();
  refusing->configureFailure = "cannot set 38400 8O1 on COM1";
  BoardLinkSettings refusingChoice;
  refusingChoice.kind = 9;
  refusingChoice.driverFactory = FakePortFactory(refusing);
  BoardLink onRefusing(refusingChoice, stop);
  const struct {
    const char* name;
    BoardLink& board;
    const char* reason;
  } cases[] = {
      {"refused by the driver", board, "port COM1 is in use"},
      {"no such device", onMissing, "no such device /dev/vadra-no-such-tty"},
      {"settings refused", onRefusing, "cannot set 38400 8O1 on COM1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t0 = std::chrono::steady_clock::now();
    const ConnectResult r = ConnectTarget(c.board);
    EXPECT_EQ(r, ProtocolError::kPortUnusable);
    EXPECT_EQ(r.reason(), c.reason);
    // No wake-up on a dead port: its break alone would hold 500 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    EXPECT_FALSE(c.board.link);
    EXPECT_FALSE(c.board.chipEraser);
    EXPECT_FALSE(c.board.monitorRunning);
  }
  EXPECT_TRUE(line->Events().empty());
  EXPECT_TRUE(refusing->Writes().empty());
}

TEST_F(SyncTest, ALinkFromAnEarlierConnectIsReleasedWhenThePortNoLongerOpens) {
  HandshakeThenPingsAt(*line, 38400);
  ASSERT_EQ(ConnectTarget(board), Found::kMonitorRunning);
  const size_t before = line->Events().size();
  line->openFailure = "device COM1 is gone";
  const ConnectResult r = ConnectTarget(board);
  EXPECT_EQ(r, ProtocolError::kPortUnusable);
  EXPECT_EQ(r.reason(), "device COM1 is gone");
  EXPECT_FALSE(board.link);
  EXPECT_FALSE(board.monitorRunning);
  EXPECT_EQ(line->Events().size(), before);
}

}  // namespace
}  // namespace vadra
