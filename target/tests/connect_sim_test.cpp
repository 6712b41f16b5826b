// Connecting to a simulated board of every kind over the in-process line,
// with real line settings and breaks.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "register_writes.h"
#include "vadra/link/stop.h"
#include "vadra/sim/simulated_target.h"
#include "vadra/target/connect.h"
#include "vadra/target/session.h"
#include "vadra/target/target_tables.h"

namespace vadra {
namespace {

using sim::LineEvent;
using sim::LineSide;
using sim::Parity;
using sim::UartFormat;
using Bytes = std::vector<uint8_t>;

const Bytes kPing = {0x05, 0x0A, 0x14, 0x28};
// The lengths 4 and 5 are written out here and must follow the request arrays if those change.
const Bytes kWake(wakeRequest, wakeRequest + 4);
const Bytes kSync(syncRequest, syncRequest + 5);
const UartFormat k9600N{9600, Parity::None, 8, 1};
const UartFormat k9600O{9600, Parity::Odd, 8, 1};

// ConnectTarget works on process-wide state: the link, the eraser, the selected kind and the
// tables. The fixture therefore clears that state on both sides of each test, so that no case
// depends on the one before it.
class ConnectSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ClearTargetTables();
    monitorRunning = false;
  }
  void TearDown() override {
    // The link is released while the board still exists, since its port is connected to that
    // board.
    ReleaseTarget();
    board.reset();
    testing::ClearTargetTables();
    selectedKind = 9;
    monitorRunning = false;
  }

  // A freshly powered board of `kind` and the tables of the first Start.
  void PowerUp(int kind, sim::BoardOptions options = {}) {
    ReleaseTarget();
    board.reset();
    options.kind = kind;
    sim::SimulatedTargetOptions o;
    o.board = options;
    board = std::make_unique<sim::SimulatedTarget>(o);
    // The tables are filled once per process; each case is a new process.
    testing::ClearTargetTables();
    // The kind is set before the two table calls, which take no kind of their own.
    selectedKind = static_cast<int16_t>(kind);
    ResetTargetTables();
    ApplyTargetProfile();
  }

  // Keeps transcript order and leaves out breaks, format changes and the board's own bytes, so an
  // index into the result counts the loader's sends alone.
  std::vector<LineEvent> LoaderSent() const {
    std::vector<LineEvent> out;
    for (const LineEvent& e : board->Transcript())
      if (e.kind == LineEvent::Kind::Sent && e.side == LineSide::Loader) out.push_back(e);
    return out;
  }
  int LoaderBreaks() const {
    int n = 0;
    for (const LineEvent& e : board->Transcript())
      n += e.kind == LineEvent::Kind::BreakOn && e.side == LineSide::Loader;
    return n;
  }
  // The last format change wins, which makes this the setting the loader ended on. With no change
  // in the transcript the result is a zeroed format.
  UartFormat LoaderFormat() const {
    UartFormat f{};
    for (const LineEvent& e : board->Transcript())
      if (e.kind == LineEvent::Kind::Format && e.side == LineSide::Loader) f = e.format;
    return f;
  }

  std::unique_ptr<sim::SimulatedTarget> board;
};

// Converts the expected rows to the board's record type so the two lists can be compared whole.
// The last field is true for 16-bit rows alone.
std::vector<sim::RegisterWrite> AsBoardRecords(const std::vector<testing::RegisterWrite>& rows) {
  std::vector<sim::RegisterWrite> out;
  for (const auto& r : rows)
    out.push_back({r.address, static_cast<uint8_t>(r.width), r.value, r.width == 16});
  return out;
}

// Kinds 9 and 10 leave the loop early. Kind 9 has no register profile, so its link keeps base and
// scratch address 0; kind 10 has both addresses but ends at 38400 with no register written. The
// other eight must match the expected register writes.
TEST_F(ConnectSimTest, EveryKindConnectsFromAFreshBoard) {
  for (int kind = 1; kind <= 10; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    PowerUp(kind);
    ASSERT_EQ(ConnectTarget(), 1);
    ASSERT_TRUE(targetLink && flashEraser);
    // The eraser has to point at the link of this connect, not at one left from an earlier kind.
    EXPECT_EQ(flashEraser->link, targetLink.get());
    EXPECT_FALSE(monitorRunning);
    const sim::BoardState st = board->State();
    EXPECT_EQ(st.phase, sim::BoardPhase::Boot);
    if (kind == 9) {
      EXPECT_EQ(LoaderFormat(), k9600N);
      EXPECT_EQ(targetLink->registerBase, 0u);
      EXPECT_EQ(targetLink->scratchAddress, 0u);
      EXPECT_TRUE(st.registers.empty());
      continue;
    }
    EXPECT_EQ(targetLink->registerBase, 0xFFF000u);
    EXPECT_EQ(targetLink->scratchAddress, 0x810u);
    if (kind == 10) {
      EXPECT_EQ((LoaderFormat()), (UartFormat{38400, Parity::None, 8, 1}));
      EXPECT_TRUE(st.registers.empty());
      continue;
    }
    EXPECT_EQ(LoaderFormat(), k9600N);
    // The comparison covers order as well as content, so a reordered set-up fails here even if the
    // final register values are the same.
    EXPECT_EQ(st.registers, AsBoardRecords(testing::ExpectedRegisterWrites(kind)));
    EXPECT_TRUE(st.registersInPlace);
  }
}

TEST_F(ConnectSimTest, Kind10OnlyPingsAt38400WithoutParity) {
  PowerUp(10);
  ASSERT_EQ(ConnectTarget(), 1);
  const auto sent = LoaderSent();
  ASSERT_FALSE(sent.empty());
  // Each send has to be a ping at the final rate, so a wake, sync or message at some other setting
  // would fail the test.
  for (const LineEvent& e : sent) {
    EXPECT_EQ(e.bytes, kPing);
    EXPECT_EQ((e.format), (UartFormat{38400, Parity::None, 8, 1}));
  }
  EXPECT_EQ(LoaderBreaks(), 0);
}

TEST_F(ConnectSimTest, Kind9SendsThreeWindowsAtOddParityThenPingsWithout) {
  PowerUp(9);
  ASSERT_EQ(ConnectTarget(), 1);
  const auto sent = LoaderSent();
  // Three windows and one ping are the least that the indexing below needs.
  ASSERT_GE(sent.size(), 4u);
  // One five-byte message, seen through a window that moves on a byte each time: the second starts
  // at 0x1E, the third at 0x4D, and zeros fill the end.
  const Bytes windows[3] = {{0x10, 0x1E, 0x4D, 0x10, 0x03},
                            {0x1E, 0x4D, 0x10, 0x03, 0x00},
                            {0x4D, 0x10, 0x03, 0x00, 0x00}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].bytes, windows[i]);
    EXPECT_EQ(sent[i].format, k9600O);
    if (i > 0) {
      // Measured from one send to the next; only a lower bound is set, so a slow machine does not
      // fail it.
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
  EXPECT_EQ(ConnectTarget(), -1);
  const auto sent = LoaderSent();
  // 3 windows, one PingRetry without parity, the message at odd parity, five
  // PingRetry at odd parity, then the fallback probe's five pings at 8N1.
  ASSERT_EQ(sent.size(), 3u + 5u + 1u + 25u + 5u);
  // Of the 39 sends, 0 to 2 are the windows, 3 to 7 the pings without parity, 8 the message, 9 to
  // 33 five rounds of five pings at odd parity, and 34 to 38 the fallback probe.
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
  ASSERT_EQ(ConnectTarget(), 1);
  EXPECT_EQ(LoaderBreaks(), 0);
  // The messages of the other tests start with 0x10, so the first byte is enough to tell them from
  // pings and requests.
  for (const LineEvent& e : LoaderSent()) EXPECT_NE(e.bytes.front(), 0x10) << "a DLE message";
  // The baud rate stays 0 on this path, against 19200 when the receiver firmware answers in the
  // next test.
  EXPECT_EQ(monitorBaud, 0);
}

TEST_F(ConnectSimTest, Kind1AnsweringAt19200SyncsThereWithoutASecondBreak) {
  PowerUp(1);  // receiver firmware at 19200
  ASSERT_EQ(ConnectTarget(), 1);
  EXPECT_EQ(monitorBaud, 19200);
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
  // The wake must go out exactly once, while the sync may be repeated, so only its minimum is
  // fixed.
  EXPECT_EQ(wakes, 1);
  EXPECT_GE(syncs, 1);
}

// Only the first three sends are fixed, in the order message, wake, sync; whatever follows them is
// left open.
TEST_F(ConnectSimTest, Kind5SendsItsMessageBeforeTheBreak) {
  PowerUp(5);
  ASSERT_EQ(ConnectTarget(), 1);
  const auto sent = LoaderSent();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0].bytes, (Bytes{0x10, 0x3F, 0x8C, 0x10, 0x03}));
  EXPECT_EQ(sent[1].bytes, kWake);
  EXPECT_EQ(sent[2].bytes, kSync);
}

TEST_F(ConnectSimTest, ASecondConnectReopensThePort) {
  PowerUp(2);
  // No PowerUp or release comes between the two calls, so the second starts with the first link
  // still in place.
  ASSERT_EQ(ConnectTarget(), 1);
  // The same board, still in its boot firmware, on a later Start.
  EXPECT_EQ(ConnectTarget(), 1);
  EXPECT_TRUE(board->PortOpen());
}

TEST_F(ConnectSimTest, AStopRequestEndsASilentConnectPromptly) {
  sim::BoardOptions o;
  o.neverWakes = true;
  PowerUp(1, o);
  // The stop has to come from another thread because ConnectTarget blocks this one. The 300 ms
  // delay lets the connect get under way first.
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RequestStop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ConnectTarget(), -1);
  const auto took = std::chrono::steady_clock::now() - start;
  // Joining before ClearStop matters: a request arriving after the clear would stay set and stop
  // the next test's connect.
  stopper.join();
  ClearStop();
  // The limit includes the 300 ms before the request, which leaves about 1.7 s for the connect to
  // notice it.
  EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
}  // namespace vadra
