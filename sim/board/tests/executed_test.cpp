// A kind 2 board whose monitor runs as 68000 code, on the bit-level line:
// the loader's bytes reach the program through the DUART, its answers come
// back at the DUART's rate, and it drives the flash chip itself. A small
// stand-in monitor (programs/standin.s) plays the monitor.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "rig.h"
#include "setup_rows.h"
#include "vadra/sim/virtual_line.h"

namespace vadra::sim::test {
namespace {

// Takes a board from sleep to a running downloaded program, then sends it one-character commands
// and checks the effect both on the line and in the board's state. Each test calls board.Start()
// before StartMonitor(), which wakes the board, sets up its registers, loads the program at this
// address and calls it. Changes that happen after an answer, or without one, are polled for.
constexpr uint32_t kRun = 0x490000;

std::vector<uint8_t> StandIn() {
  std::ifstream in(std::string(VADRA_BOARD_PROGRAMS) + "/standin.bin", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Executed : ::testing::Test {
  static BoardOptions Options() {
    BoardOptions o = Rig::Options(2);
    o.monitor = MonitorModel::Executed;
    // Short enough for a quick test, yet long enough to measure: the erase test expects at least
    // 40,000 microseconds of processor time.
    o.eraseMs = 40;
    return o;
  }
  // Sets the loader's format on each call, so after a rate change the new format must be passed or
  // the bytes go out at 9600 again.
  void Send(const std::vector<uint8_t>& bytes, const UartFormat& f = k9600N) {
    line.loader().SetFormat(f);
    line.loader().Send(bytes.data(), bytes.size());
  }
  // The bound applies to each byte, not to the whole read. On a timeout the bytes so far are
  // returned, and comparing them with the expected answer fails the test.
  std::vector<uint8_t> Read(size_t n, std::chrono::milliseconds bound = std::chrono::milliseconds(3000)) {
    std::vector<uint8_t> got;
    Received r;
    while (got.size() < n && line.loader().Receive(r, bound)) {
      EXPECT_FALSE(r.framingError || r.parityError);
      got.push_back(r.value);
    }
    return got;
  }
  template <class Pred>
  bool Eventually(Pred p) {
    for (int i = 0; i < 3000; ++i) {
      if (p()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return p();
  }

  // Woken, registers set up through stubs, the stand-in downloaded and called.
  void StartMonitor() {
    line.loader().SetBreak(true);  // the board sees its start
    line.loader().SetBreak(false);
    Send(Hex("10 27 10 03"));
    Send(Hex("10 1E 54 10 03"));
    ASSERT_EQ(Read(2), kStars);
    // A row gives one or two frames. Only the first one's ACK is read here; the wait on
    // registersInPlace below covers the rest.
    for (const Row& r : kSetup) {
      const auto frames = FramesOf(r);
      Send(frames[0]);
      ASSERT_EQ(Read(1), kAck);
      if (frames.size() > 1) Send(frames[1]);
    }
    ASSERT_TRUE(Eventually([&] { return board.State().registersInPlace; }));
    const std::vector<uint8_t> code = StandIn();
    ASSERT_FALSE(code.empty());
    // With its 4 address bytes a part makes a payload of at most 228, which fits the frame's
    // one-byte length. A 500-byte program goes as 224, 224 and 52 bytes.
    for (size_t at = 0; at < code.size(); at += 224) {
      const std::vector<uint8_t> part(code.begin() + static_cast<long>(at),
                                      code.begin() + static_cast<long>(std::min(code.size(), at + 224)));
      Send(Frame(0x81, AddressPayload(kRun + static_cast<uint32_t>(at), part)));
      ASSERT_EQ(Read(1), kAck);
    }
    // No answer is read for the call, so the board's state shows when the program has begun.
    Send(Frame(0x82, AddressPayload(kRun)));
    ASSERT_TRUE(Eventually([&] { return board.State().monitorRunning; }));
  }

  // Must stay above the board, which is built on this line's board end and has to be destroyed
  // before it.
  VirtualLine line;
  Board board{line.board(), Options()};
};

TEST_F(Executed, TheProgramAnswersOnTheLineAndChangesItsRate) {
  if (!VADRA_HAVE_M68K_AS) GTEST_SKIP() << "m68k-linux-gnu-as not found: the stand-in monitor was not built";
  board.Start();
  StartMonitor();
  EXPECT_EQ(board.State().phase, BoardPhase::Monitor);
  Send({0x05});
  EXPECT_EQ(Read(1), kAck);

  Send({'B'});
  EXPECT_EQ(Read(1), kAck) << "answered at the old rate";
  // The ACK arrives at the old rate, before the switch is certain, so sending at 38400 straight
  // away could come too early.
  ASSERT_TRUE(Eventually([&] { return board.State().format.baud == 38400; }));
  Send({0x05}, k38400N);
  EXPECT_EQ(Read(1), kAck);
  Send({0x05}, k9600N);
  EXPECT_TRUE(Read(1, std::chrono::milliseconds(100)).empty()) << "9600 no longer reaches it";
}

TEST_F(Executed, TheProgramErasesTheFlashChip) {
  if (!VADRA_HAVE_M68K_AS) GTEST_SKIP() << "m68k-linux-gnu-as not found: the stand-in monitor was not built";
  board.Start();
  ASSERT_TRUE(board.Poke(0x400000, std::vector<uint8_t>(0x100, 0x00)));
  // The last 256 bytes of the 512 KB chip, which ends at 0x480000; with the block at its start
  // this shows that the erase covers both ends.
  ASSERT_TRUE(board.Poke(0x47FF00, std::vector<uint8_t>(0x100, 0x12)));
  StartMonitor();
  // The processor's clock, not the wall's: the model may run a slice ahead
  // of the wall clock, or catch up after a slow host.
  const uint64_t start = board.State().processorMicros;
  Send({'E'});
  EXPECT_EQ(Read(1), kAck);
  EXPECT_GE(board.State().processorMicros - start, 40'000u) << "the chip took its time";
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(board.Peek(0x400000, 0x100, bytes));
  EXPECT_EQ(bytes, std::vector<uint8_t>(0x100, 0xFF));
  ASSERT_TRUE(board.Peek(0x47FF00, 0x100, bytes));
  EXPECT_EQ(bytes, std::vector<uint8_t>(0x100, 0xFF));
}

TEST_F(Executed, RestartAndReturnLeaveTheProgram) {
  if (!VADRA_HAVE_M68K_AS) GTEST_SKIP() << "m68k-linux-gnu-as not found: the stand-in monitor was not built";
  board.Start();
  StartMonitor();
  Send({'X'});
  ASSERT_TRUE(Eventually([&] { return board.State().phase == BoardPhase::Boot; }));
  EXPECT_FALSE(board.State().monitorRunning);
  Send(kPing);
  EXPECT_EQ(Read(1), kAck) << "the boot firmware answers again";

  // The program is still in RAM after leaving it, so it is called again without a new download.
  Send(Frame(0x82, AddressPayload(kRun)));
  ASSERT_TRUE(Eventually([&] { return board.State().monitorRunning; }));
  Send({'R'});
  ASSERT_TRUE(Eventually([&] { return board.State().phase == BoardPhase::Asleep; }));
  // Leaving through 'X' did not count as a restart; only 'R' did.
  EXPECT_EQ(board.State().restarts, 1u);
  EXPECT_EQ(board.State().lastCall, 0x400420u);
}

}  // namespace
}  // namespace vadra::sim::test
