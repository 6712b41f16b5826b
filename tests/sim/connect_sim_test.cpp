// Connecting to a simulated board of every kind over the in-process line,
// with real line settings and breaks.
#include <gtest/gtest.h>

#include <optional>

#include <chrono>
#include <latch>
#include <string>
#include <thread>

#include "connect_printing.h"
#include "register_writes.h"
#include "vadra/link/stop.h"
#include "vadra/sim/simulated_target.h"
#include "vadra/protocol/connect.h"
#include "vadra/protocol/board_link.h"

namespace vadra {
namespace {

using sim::LineEvent;
using sim::LineSide;
using sim::Parity;
using sim::UartFormat;
using Bytes = std::vector<uint8_t>;

const Bytes kPing = {0x05, 0x0A, 0x14, 0x28};
const Bytes kWake(wakeRequest, wakeRequest + 4);
const Bytes kSync(syncRequest, syncRequest + 5);
const UartFormat k9600N{9600, Parity::None, 8, 1};
const UartFormat k9600O{9600, Parity::Odd, 8, 1};

// A freshly powered board of `kind`.
std::unique_ptr<sim::SimulatedTarget> PoweredBoard(int kind, sim::BoardOptions options = {}) {
  options.kind = kind;
  sim::SimulatedTargetOptions o;
  o.board = options;
  return std::make_unique<sim::SimulatedTarget>(o);
}

// A session of `kind` whose port reaches `board`.
std::unique_ptr<BoardLink> SessionOn(sim::SimulatedTarget& board, int kind,
                                         const StopRequest& stop) {
  BoardLinkSettings c;
  c.kind = static_cast<int16_t>(kind);
  c.driverFactory = board.DriverFactory();
  return std::make_unique<BoardLink>(c, stop);
}

std::vector<LineEvent> LoaderSentOn(const sim::SimulatedTarget& board) {
  std::vector<LineEvent> out;
  for (const LineEvent& e : board.Transcript())
    if (e.kind == LineEvent::Kind::Sent && e.side == LineSide::Loader) out.push_back(e);
  return out;
}
int LoaderBreaksOn(const sim::SimulatedTarget& board) {
  int n = 0;
  for (const LineEvent& e : board.Transcript())
    n += e.kind == LineEvent::Kind::BreakOn && e.side == LineSide::Loader;
  return n;
}
// What the loader did on the line: everything on its side but what it heard.
size_t LoaderActionsOn(const sim::SimulatedTarget& board) {
  size_t n = 0;
  for (const LineEvent& e : board.Transcript())
    n += e.side == LineSide::Loader && e.kind != LineEvent::Kind::Received;
  return n;
}
UartFormat LoaderFormatOn(const sim::SimulatedTarget& board) {
  UartFormat f{};
  for (const LineEvent& e : board.Transcript())
    if (e.kind == LineEvent::Kind::Format && e.side == LineSide::Loader) f = e.format;
  return f;
}

class ConnectSimTest : public ::testing::Test {
 protected:
  // A freshly powered board of `kind` and a new session for it, as the
  // first Start after the port window's choice.
  void PowerUp(int kind, sim::BoardOptions options = {}) {
    session.reset();
    board = PoweredBoard(kind, std::move(options));
    session = SessionOn(*board, kind, stop);
  }
  ConnectResult Connect() { return ConnectTarget(*session); }

  std::vector<LineEvent> LoaderSent() const { return LoaderSentOn(*board); }
  int LoaderBreaks() const { return LoaderBreaksOn(*board); }
  UartFormat LoaderFormat() const { return LoaderFormatOn(*board); }

  StopRequest stop;
  std::unique_ptr<sim::SimulatedTarget> board;
  std::unique_ptr<BoardLink> session;  // closes its port before the board goes
};

std::vector<sim::RegisterWrite> AsBoardRecords(const std::vector<testing::RegisterWrite>& rows) {
  std::vector<sim::RegisterWrite> out;
  for (const auto& r : rows)
    out.push_back({r.address, static_cast<uint8_t>(r.width), r.value, r.width == 16});
  return out;
}

TEST_F(ConnectSimTest, EveryKindConnectsFromAFreshBoard) {
  for (int kind = 1; kind <= 10; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    PowerUp(kind);
    ASSERT_EQ(Connect(), Found::kBootFirmware);
    ASSERT_TRUE(session->link && session->chipEraser);
    EXPECT_EQ(session->chipEraser->link, session->link.get());
    EXPECT_FALSE(session->monitorRunning);
    const sim::BoardState st = board->State();
    EXPECT_EQ(st.phase, sim::BoardPhase::Boot);
    if (kind == 9) {
      EXPECT_EQ(LoaderFormat(), k9600N);
      EXPECT_EQ(session->link->registerBase, 0u);
      EXPECT_EQ(session->link->scratchAddress, 0u);
      EXPECT_TRUE(st.registers.empty());
      continue;
    }
    EXPECT_EQ(session->link->registerBase, 0xFFF000u);
    EXPECT_EQ(session->link->scratchAddress, 0x810u);
    if (kind == 10) {
      EXPECT_EQ((LoaderFormat()), (UartFormat{38400, Parity::None, 8, 1}));
      EXPECT_TRUE(st.registers.empty());
      continue;
    }
    EXPECT_EQ(LoaderFormat(), k9600N);
    EXPECT_EQ(st.registers, AsBoardRecords(testing::ExpectedRegisterWrites(kind)));
    EXPECT_TRUE(st.registersInPlace);
  }
}

TEST_F(ConnectSimTest, Kind10OnlyPingsAt38400WithoutParity) {
  PowerUp(10);
  ASSERT_EQ(Connect(), Found::kBootFirmware);
  const auto sent = LoaderSent();
  ASSERT_FALSE(sent.empty());
  for (const LineEvent& e : sent) {
    EXPECT_EQ(e.bytes, kPing);
    EXPECT_EQ((e.format), (UartFormat{38400, Parity::None, 8, 1}));
  }
  EXPECT_EQ(LoaderBreaks(), 0);
}

TEST_F(ConnectSimTest, Kind9SendsThreeWindowsAtOddParityThenPingsWithout) {
  PowerUp(9);
  ASSERT_EQ(Connect(), Found::kBootFirmware);
  const auto sent = LoaderSent();
  ASSERT_GE(sent.size(), 4u);
  const Bytes windows[3] = {{0x10, 0x1E, 0x4D, 0x10, 0x03},
                            {0x1E, 0x4D, 0x10, 0x03, 0x00},
                            {0x4D, 0x10, 0x03, 0x00, 0x00}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].bytes, windows[i]);
    EXPECT_EQ(sent[i].format, k9600O);
    if (i > 0) {
      EXPECT_GE(sent[i].at - sent[i - 1].at, std::chrono::milliseconds(45));
    }
  }
  EXPECT_EQ(sent[3].bytes, kPing);
  EXPECT_EQ(sent[3].format, k9600N);
}

TEST_F(ConnectSimTest, SilentKind9TriesOnceMoreAtOddParityThenGivesUp) {
  sim::BoardOptions o;
  o.neverWakes = true;
  PowerUp(9, o);
  EXPECT_EQ(Connect(), ProtocolError::kNoAnswer);
  const auto sent = LoaderSent();
  // 3 windows, one PingRetry without parity, the message at odd parity, five
  // PingRetry at odd parity, then the fallback probe's five pings at 8N1.
  ASSERT_EQ(sent.size(), 3u + 5u + 1u + 25u + 5u);
  for (size_t i = 3; i < 8; ++i) EXPECT_EQ(sent[i].format, k9600N);
  EXPECT_EQ(sent[8].bytes, (Bytes{0x10, 0x1E, 0x4D, 0x10, 0x03}));
  EXPECT_EQ(sent[8].format, k9600O);
  for (size_t i = 9; i < 34; ++i) {
    EXPECT_EQ(sent[i].bytes, kPing);
    EXPECT_EQ(sent[i].format, k9600O);
  }
  for (size_t i = 34; i < sent.size(); ++i) EXPECT_EQ(sent[i].format, k9600N);
}

TEST_F(ConnectSimTest, Kind1InItsBootFirmwareNeedsNoBreakNorMessage) {
  sim::BoardOptions o;
  o.kind1Start = sim::Kind1Start::BootAt9600;
  PowerUp(1, o);
  ASSERT_EQ(Connect(), Found::kBootFirmware);
  EXPECT_EQ(LoaderBreaks(), 0);
  for (const LineEvent& e : LoaderSent()) EXPECT_NE(e.bytes.front(), 0x10) << "a DLE message";
  EXPECT_EQ(session->monitorBaud, 0);
}

TEST_F(ConnectSimTest, Kind1AnsweringAt19200SyncsThereWithoutASecondBreak) {
  PowerUp(1);  // receiver firmware at 19200
  ASSERT_EQ(Connect(), Found::kBootFirmware);
  EXPECT_EQ(session->monitorBaud, 19200);
  EXPECT_EQ(LoaderBreaks(), 1);
  const UartFormat k19200N{19200, Parity::None, 8, 1};
  int wakes = 0, syncs = 0;
  for (const LineEvent& e : LoaderSent()) {
    if (e.bytes == kWake) {
      ++wakes;
      EXPECT_EQ(e.format, k19200N);
    }
    if (e.bytes == kSync) {
      ++syncs;
      EXPECT_EQ(e.format, k19200N);
    }
  }
  EXPECT_EQ(wakes, 1);
  EXPECT_GE(syncs, 1);
}

TEST_F(ConnectSimTest, Kind5SendsItsMessageBeforeTheBreak) {
  PowerUp(5);
  ASSERT_EQ(Connect(), Found::kBootFirmware);
  const auto sent = LoaderSent();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0].bytes, (Bytes{0x10, 0x3F, 0x8C, 0x10, 0x03}));
  EXPECT_EQ(sent[1].bytes, kWake);
  EXPECT_EQ(sent[2].bytes, kSync);
}

TEST_F(ConnectSimTest, ASecondConnectReopensThePort) {
  PowerUp(2);
  ASSERT_EQ(Connect(), Found::kBootFirmware);
  // The same board, still in its boot firmware, on a later Start.
  EXPECT_EQ(Connect(), Found::kBootFirmware);
  EXPECT_TRUE(board->PortOpen());
}

TEST_F(ConnectSimTest, AStopRequestEndsASilentConnectPromptly) {
  sim::BoardOptions o;
  o.neverWakes = true;
  PowerUp(1, o);
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.Request();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Connect(), ProtocolError::kNoAnswer);
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  stop.Clear();
  EXPECT_LT(took, std::chrono::seconds(2));
}

TEST_F(ConnectSimTest, ASecondSessionOnAHeldBoardSendsNothing) {
  PowerUp(2);
  ASSERT_EQ(Connect(), Found::kBootFirmware);
  const size_t acted = LoaderActionsOn(*board);

  StopRequest otherStop;
  auto other = SessionOn(*board, 2, otherStop);
  const ConnectResult r = ConnectTarget(*other);
  EXPECT_EQ(r, ProtocolError::kPortUnusable);
  EXPECT_EQ(r.reason(), "port COM1 is in use");
  EXPECT_FALSE(other->link);
  EXPECT_EQ(LoaderActionsOn(*board), acted);
  // The first session keeps the board.
  EXPECT_TRUE(board->PortOpen());
  EXPECT_TRUE(PingRetry(*session->link));
}

// One process, two boards of different kinds, a session and a thread each.
// Kind 1 finds its receiver firmware at 19200 and sets up its registers;
// kind 9 wakes with its message at odd parity and has no set-up. Each
// session's findings and each board's line must be its own.
TEST(ConnectSimSessions, TwoSessionsConnectToTwoBoardsAtTheSameTime) {
  auto board1 = PoweredBoard(1);
  auto board9 = PoweredBoard(9);
  StopRequest stop1, stop9;
  auto session1 = SessionOn(*board1, 1, stop1);
  auto session9 = SessionOn(*board9, 9, stop9);

  using Clock = std::chrono::steady_clock;
  struct Run {
    std::optional<ConnectResult> result;
    Clock::time_point start, end;
  };
  Run run1, run9;
  std::latch go(2);
  auto connect = [&go](BoardLink& s, Run& run) {
    go.arrive_and_wait();
    run.start = Clock::now();
    run.result = ConnectTarget(s);
    run.end = Clock::now();
  };
  std::thread t1(connect, std::ref(*session1), std::ref(run1));
  std::thread t9(connect, std::ref(*session9), std::ref(run9));
  t1.join();
  t9.join();

  EXPECT_EQ(*run1.result, Found::kBootFirmware);
  EXPECT_EQ(*run9.result, Found::kBootFirmware);
  // The kind 1 connect (a second of silent pings at 9600, a second's pause,
  // a break of half a second, then the set-up) outlasts the start of the
  // other by far.
  EXPECT_LT(run1.start, run9.end);
  EXPECT_LT(run9.start, run1.end);

  EXPECT_EQ(session1->monitorBaud, 19200);
  EXPECT_EQ(session9->monitorBaud, 0);
  EXPECT_EQ(session1->link->registerBase, 0xFFF000u);
  EXPECT_EQ(session9->link->registerBase, 0u);
  EXPECT_FALSE(session1->monitorRunning);
  EXPECT_FALSE(session9->monitorRunning);

  const sim::BoardState st1 = board1->State();
  const sim::BoardState st9 = board9->State();
  EXPECT_EQ(st1.registers, AsBoardRecords(testing::ExpectedRegisterWrites(1)));
  EXPECT_TRUE(st1.registersInPlace);
  EXPECT_TRUE(st9.registers.empty());

  // Kind 1's single break and no DLE message reached board 1; board 9 saw
  // its message windows and no break.
  EXPECT_EQ(LoaderBreaksOn(*board1), 1);
  EXPECT_EQ(LoaderBreaksOn(*board9), 0);
  const Bytes kind9Window = {0x10, 0x1E, 0x4D, 0x10, 0x03};
  auto saw = [](const sim::SimulatedTarget& b, const Bytes& bytes) {
    for (const LineEvent& e : LoaderSentOn(b))
      if (e.bytes == bytes) return true;
    return false;
  };
  EXPECT_FALSE(saw(*board1, kind9Window));
  EXPECT_TRUE(saw(*board9, kind9Window));
  EXPECT_TRUE(saw(*board1, kWake));
  EXPECT_FALSE(saw(*board9, kWake));
}

TEST(ConnectSimSessions, AStopEndsOnlyItsOwnSession) {
  sim::BoardOptions silent;
  silent.neverWakes = true;
  auto board1 = PoweredBoard(1, silent);
  auto board2 = PoweredBoard(2);
  StopRequest stop1, stop2;
  auto session1 = SessionOn(*board1, 1, stop1);
  auto session2 = SessionOn(*board2, 2, stop2);

  std::optional<ConnectResult> result1, result2;
  std::thread t1([&] { result1 = ConnectTarget(*session1); });
  std::thread t2([&] { result2 = ConnectTarget(*session2); });
  // Well inside the kind 2 connect, whose break alone holds half a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop1.Request();
  t1.join();
  t2.join();

  EXPECT_EQ(*result1, ProtocolError::kNoAnswer);
  EXPECT_EQ(result1->reason(), "stopped");
  EXPECT_EQ(*result2, Found::kBootFirmware);
  EXPECT_FALSE(stop2.Requested());
  EXPECT_EQ(board2->State().registers, AsBoardRecords(testing::ExpectedRegisterWrites(2)));
}

}  // namespace
}  // namespace vadra
