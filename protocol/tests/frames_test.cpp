// Exact wire bytes of the monitor frames and the reply handling around them.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>

#include "fake_port.h"
#include "vadra/link/stop.h"
#include "vadra/protocol/monitor_link.h"
#include "vadra/protocol/connect.h"
#include "vadra/protocol/register_setup.h"
#include "vadra/protocol/board_link.h"

namespace vadra {
namespace {

using testing::Bytes;
using testing::FakeLine;

class FramesTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }

  // A new line and a board with a new link on it, as the register set-up
  // sees it.
  void Fresh() {
    board.reset();
    line = std::make_shared<FakeLine>();
    BoardLinkSettings choice;
    choice.kind = 2;
    choice.driverFactory = testing::FakePortFactory(line);
    board = std::make_unique<BoardLink>(choice, stop);
    board->link = std::make_unique<MonitorLink>(choice.port, choice.driverFactory, stop,
                                                      0xFFF000, 0x810);
    ASSERT_TRUE(board->link->port.PortIsOpen());
  }

  void AckFrames() {
    line->onWrite = [](FakeLine& l, const Bytes& b) {
      if (b.size() >= 6 && b[0] == 0x02) l.Queue({kAck});
    };
  }
  // Replies to the writes in turn; a write past the script gets none.
  void Script(std::vector<Bytes> replies) {
    auto left = std::make_shared<std::deque<Bytes>>(replies.begin(), replies.end());
    line->onWrite = [left](FakeLine& l, const Bytes&) {
      if (left->empty()) return;
      l.Queue(left->front());
      left->pop_front();
    };
  }
  MonitorLink& link() { return *board->link; }

  StopRequest stop;
  testing::VirtualClockScope clock;
  std::shared_ptr<FakeLine> line;
  std::unique_ptr<BoardLink> board;
};

struct WireCase {
  std::string name;
  std::function<void(MonitorLink&)> send;
  std::vector<Bytes> frames;
};

TEST_F(FramesTest, CommandsPutExactBytesOnTheLine) {
  const std::vector<WireCase> cases = {
      {"run 0x00490000", [](MonitorLink& l) { RunAt(l, 0x00490000); },
       {{0x02, 0x00, 0x82, 0x04, 0x00, 0x49, 0x00, 0x00, 0xCF, 0x03}}},
      {"baud 115200", [](MonitorLink& l) { SetTargetBaud(l, 115200); },
       {{0x02, 0x00, 0x86, 0x01, 0x0E, 0x95, 0x03}}},
      {"baud 19200 sends the 9600 code", [](MonitorLink& l) { SetTargetBaud(l, 19200); },
       {{0x02, 0x00, 0x86, 0x01, 0x0B, 0x92, 0x03}}},
      {"erase 0x8F", [](MonitorLink& l) { EraseWholeChip(l); }, {{0x02, 0x00, 0x8F, 0x00, 0x8F, 0x03}}},
      {"erase 0x87", [](MonitorLink& l) { BeginChipErase(l); }, {{0x02, 0x00, 0x87, 0x00, 0x87, 0x03}}},
      {"byte 0x44 to 0xFFF021", [this](MonitorLink&) { WriteTargetByte(*board, 0xFFF021, 0x44); },
       {{0x02, 0x00, 0x81, 0x05, 0x00, 0xFF, 0xF0, 0x21, 0x44, 0xDA, 0x03}}},
      {"16-bit words 0x207C 0x227C",
       [](MonitorLink& l) {
         const uint8_t host[4] = {0x7C, 0x20, 0x7C, 0x22};
         WriteMemory(l, 0x00490000, 4, host, 16);
       },
       {{0x02, 0x00, 0x81, 0x08, 0x00, 0x49, 0x00, 0x00, 0x20, 0x7C, 0x22, 0x7C, 0x0C, 0x03}}},
      {"32-bit value 0x00FFF000",
       [](MonitorLink& l) {
         const uint8_t host[4] = {0x00, 0xF0, 0xFF, 0x00};
         WriteMemory(l, 0x00490000, 4, host, 32);
       },
       {{0x02, 0x00, 0x81, 0x08, 0x00, 0x49, 0x00, 0x00, 0x00, 0xFF, 0xF0, 0x00, 0xC1, 0x03}}},
      {"stub 0x6208 to 0xFFF000", [](MonitorLink& l) { WriteWordViaStub(l, 0xFFF000, 0x810, 0x6208); },
       {{0x02, 0x00, 0x81, 0x16, 0x00, 0x00, 0x08, 0x10, 0x62, 0x08, 0x20, 0x7C, 0x00, 0xFF,
         0xF0, 0x00, 0x22, 0x7C, 0x00, 0x00, 0x08, 0x10, 0x30, 0x91, 0x4E, 0x75, 0xDE, 0x03},
        {0x02, 0x00, 0x82, 0x04, 0x00, 0x00, 0x08, 0x12, 0xA0, 0x03}}},
      {"window 0", [](MonitorLink& l) { WriteWindowPair(l, 0, 0x00000013, 0x00001F7F); },
       {{0x02, 0x00, 0x81, 0x08, 0x00, 0xFF, 0xF0, 0x40, 0x00, 0x00, 0x1F, 0x7F, 0x56, 0x03},
        {0x02, 0x00, 0x81, 0x08, 0x00, 0xFF, 0xF0, 0x44, 0x00, 0x00, 0x00, 0x13, 0xCF, 0x03}}},
      {"ping", [](MonitorLink& l) { Ping(l, 2); }, {{0x05, 0x0A, 0x14, 0x28}}},
  };
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    AckFrames();
    c.send(link());
    EXPECT_EQ(line->Writes(), c.frames);
  }
}

struct ChunkCase {
  uint32_t count;
  std::vector<std::pair<uint32_t, uint8_t>> frames;  // address, length byte
};

TEST_F(FramesTest, DataIsSentIn245ByteChunks) {
  const std::vector<ChunkCase> cases = {
      {0, {}},
      {245, {{0x1000, 0xF9}}},
      {246, {{0x1000, 0xF9}, {0x1000 + 245, 0x05}}},
      {490, {{0x1000, 0xF9}, {0x1000 + 245, 0xF9}}},
  };
  Bytes data(490);
  std::iota(data.begin(), data.end(), uint8_t{0});
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.count);
    Fresh();
    AckFrames();
    EXPECT_EQ(WriteMemory(link(), 0x1000, c.count, data.data(), 8), 0);
    const auto writes = line->Writes();
    ASSERT_EQ(writes.size(), c.frames.size());
    uint32_t offset = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
      const Bytes& f = writes[i];
      ASSERT_EQ(f.size(), c.frames[i].second + 6u);
      EXPECT_EQ(f[3], c.frames[i].second);
      const uint32_t a = uint32_t{f[4]} << 24 | f[5] << 16 | f[6] << 8 | f[7];
      EXPECT_EQ(a, c.frames[i].first);
      EXPECT_TRUE(std::equal(f.begin() + 8, f.end() - 2, data.begin() + offset));
      offset += f[3] - 4;
    }
    EXPECT_EQ(offset, c.count);
  }
}

TEST_F(FramesTest, NakToADataFrameMovesOnWithoutResend) {
  Script({{kNak}, {kAck}});
  Bytes data(246, 0xA5);
  EXPECT_EQ(WriteFlash(link(), 0x400000, 246, data.data(), 8), 0);
  const auto writes = line->Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0][2], 0x84);
  EXPECT_EQ(writes[1][7], 0xF5);  // the second chunk, at 0x4000F5
  EXPECT_EQ(link().nakedChunks, 1u);
}

TEST_F(FramesTest, SilentChunkFailsAfterFiveAttemptsKeepingEarlierChunks) {
  Script({{kAck}});
  Bytes data(490, 0x11);
  const int64_t before = testing::VirtualNowUs();
  EXPECT_EQ(WriteMemory(link(), 0x800, 490, data.data(), 8), -1);
  const auto writes = line->Writes();
  ASSERT_EQ(writes.size(), 6u);  // chunk 1 once, chunk 2 five times
  for (size_t i = 1; i < 6; ++i) EXPECT_EQ(writes[i], writes[1]);
  EXPECT_EQ(writes[1][7], 0xF5);
  // Five waits of 2 tenths per attempt.
  EXPECT_GE(testing::VirtualNowUs() - before, 5 * 5 * 200'000);
  EXPECT_EQ(link().nakedChunks, 0u);
}

// Our own monitor NAKs a damaged frame once its bytes stop: such a NAK is met
// with the frame again at once (no quiet, no wait for a late answer), and
// only the fifth sending's NAK is the chunk's answer.
TEST_F(FramesTest, OurMonitorsNakIsSentAgainWithinTheFiveSendings) {
  const struct {
    int naks;
    uint32_t naked;
  } cases[] = {{2, 0}, {5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.naks) + " NAK(s)");
    Fresh();
    std::vector<Bytes> replies(size_t(c.naks), Bytes{kNak});
    replies.push_back({kAck});
    Script(replies);
    Bytes data(32, 0x5A);
    const AnswerWaits waits = OurMonitorWaits(link(), 32);
    const int64_t before = testing::VirtualNowUs();
    EXPECT_EQ(SendDataCommand(link(), 0x400000, 32, data.data(), 8, 0x84, waits), 0);
    const auto writes = line->Writes();
    ASSERT_EQ(writes.size(), size_t(std::min(c.naks + 1, 5)));
    for (const Bytes& w : writes) EXPECT_EQ(w, writes[0]);
    EXPECT_EQ(link().nakedChunks, c.naked);
    EXPECT_EQ(link().repeatedFrames, writes.size() - 1);
    // Each sending costs its pause and no more: the NAKs came at once.
    EXPECT_LT(testing::VirtualNowUs() - before, int64_t(writes.size()) * 50'000);
  }
}

// The same NAK to a read is asked again only where the monitor is ours; to
// any other it says nothing is readable there.
TEST_F(FramesTest, AReadsNakIsAskedAgainOnlyOfOurMonitor) {
  for (const bool ours : {false, true}) {
    SCOPED_TRACE(ours ? "ours" : "a board's own");
    Fresh();
    link().damagedFramesNaked = ours;
    Script({{kNak}, {0x02, 0x00, 0x92, 0x01, 0x77, 0x0A, 0x03}});
    uint8_t got = 0;
    EXPECT_EQ(ReadMemory(link(), 0x400000, 1, &got), ours ? 1 : 0);
    EXPECT_EQ(line->Writes().size(), ours ? 2u : 1u);
    if (ours) {
      EXPECT_EQ(got, 0x77);
    }
  }
}

TEST_F(FramesTest, WideUnitsThatWouldSpanChunksAreRefused) {
  AckFrames();
  Bytes data(248, 0);
  EXPECT_EQ(WriteMemory(link(), 0x810, 3, data.data(), 16), -1);
  EXPECT_EQ(WriteMemory(link(), 0x810, 6, data.data(), 32), -1);
  EXPECT_EQ(WriteMemory(link(), 0x810, 246, data.data(), 16), -1);
  EXPECT_EQ(WriteMemory(link(), 0x810, 248, data.data(), 32), -1);
  EXPECT_TRUE(line->Writes().empty());
  EXPECT_EQ(WriteMemory(link(), 0x810, 244, data.data(), 32), 0);
  EXPECT_EQ(line->Writes().size(), 1u);
}

TEST_F(FramesTest, WaitAckReadsPastNoiseToTheReply) {
  struct Case {
    Bytes waiting;
    Answer result;
  };
  for (const Case& c : {Case{{0x11, 0x22, 0x33, kAck}, Answer::kAck}, Case{{kNak}, Answer::kNak},
                        Case{{0x2A, kNak, kAck}, Answer::kNak}}) {
    line->Queue(c.waiting);
    EXPECT_EQ(WaitAck(link(), 2), c.result);
    (void)link().port.PurgeInput();
  }
}

TEST_F(FramesTest, WaitAckOnSilenceEndsAtItsDeadline) {
  const int64_t before = testing::VirtualNowUs();
  EXPECT_EQ(WaitAck(link(), 2), Answer::kNone);
  const int64_t took = testing::VirtualNowUs() - before;
  EXPECT_GE(took, 190'000);
  EXPECT_LT(took, 400'000);
  // Once an erase has set receiveDeadline to 10, each empty read lasts 1 s.
  link().SetReceiveDeadline(10);
  const int64_t before10 = testing::VirtualNowUs();
  EXPECT_EQ(WaitAck(link(), 2), Answer::kNone);
  EXPECT_GE(testing::VirtualNowUs() - before10, 990'000);
}

TEST_F(FramesTest, ReadBytesTakesWaitingBytesWhateverTheDeadline) {
  uint8_t got[4] = {};
  line->Queue({1, 2, 3});
  EXPECT_EQ(ReadBytes(link(), got, 3), 3);  // receiveDeadline 0
  line->Queue({4, 5});
  EXPECT_EQ(ReadBytes(link(), got, 3), 2);
  const int64_t before = testing::VirtualNowUs();
  EXPECT_EQ(ReadBytes(link(), got, 1), 0);
  EXPECT_LT(testing::VirtualNowUs() - before, 50'000);  // one attempt, no wait
}

TEST_F(FramesTest, UnansweredCommandsGiveUpAfterFiveFrames) {
  struct Case {
    std::string name;
    std::function<bool(MonitorLink&)> answered;
  };
  const std::vector<Case> cases = {
      {"baud", [](MonitorLink& l) { return SetTargetBaud(l, 38400); }},
      // Nobody confirmed the erase: not a success.
      {"erase 0x87", [](MonitorLink& l) { return BeginChipErase(l) != Answer::kNone; }},
      {"pings", [](MonitorLink& l) { return PingRetry(l); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    EXPECT_FALSE(c.answered(link()));
    EXPECT_EQ(line->Writes().size(), 5u);
  }
}

TEST_F(FramesTest, EraseRepliesDecideTheResult) {
  struct Case {
    std::function<Answer(MonitorLink&)> run;
    Bytes reply;
    Answer result;
  };
  const std::vector<Case> cases = {{BeginChipErase, {kAck}, Answer::kAck},
                                   {BeginChipErase, {kNak}, Answer::kNak},
                                   {EraseWholeChip, {kAck}, Answer::kAck},
                                   {EraseWholeChip, {kNak}, Answer::kNak}};
  for (const Case& c : cases) {
    Script({c.reply});
    EXPECT_EQ(c.run(link()), c.result);
  }
}

TEST_F(FramesTest, ProbeBaudWithoutABoardLeavesTheProbedRateWithoutParity) {
  EXPECT_EQ(ProbeBaud(link(), 9600), 300);
  const auto writes = line->Writes();
  ASSERT_EQ(writes.size(), 5u);
  for (const auto& w : writes) EXPECT_TRUE(testing::IsPing(w));
  const LineSettings probed{9600, 0, 0, 8};
  EXPECT_EQ(line->Settings(), probed);
  LineSettings stored;
  link().GetSettings(stored);
  EXPECT_EQ(stored, probed);

  SetLocalBaud(link(), 38400);
  const LineSettings moved{38400, 0, 0, 8};
  EXPECT_EQ(line->Settings(), moved);
  link().GetSettings(stored);
  EXPECT_EQ(stored, moved);
}

TEST_F(FramesTest, ProbeBaudAnsweredReturnsTheRate) {
  line->onWrite = [](FakeLine& l, const Bytes& b) {
    if (testing::IsPing(b)) l.Queue({kAck});
  };
  EXPECT_EQ(ProbeBaud(link(), 38400), 38400);
  EXPECT_EQ(line->Writes().size(), 1u);
}

TEST(ReverseBytes, ReversesInPlace) {
  uint8_t a[4] = {1, 2, 3, 4};
  ReverseBytes(a, 4);
  EXPECT_EQ((Bytes{a, a + 4}), (Bytes{4, 3, 2, 1}));
  ReverseBytes(a, 3);
  EXPECT_EQ((Bytes{a, a + 4}), (Bytes{2, 3, 4, 1}));
  ReverseBytes(a, 1);
  EXPECT_EQ(a[0], 2);
}

}  // namespace
}  // namespace vadra
