/*
 * Drives a two-ended simulated serial line through its public calls and checks what comes out at
 * the far end. Bytes sent at one end are reframed with the other end's format, may be lost to a
 * break or a set fault, and then wait there until received or purged. Without pacing they can be
 * read straight after the send, so tests drain with no wait; with pacing they arrive at the line
 * rate and tests measure time. The transcript, checked separately, also shows what never reached
 * the receiver.
 */
#include "vadra/sim/virtual_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

namespace vadra::sim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr UartFormat k8N1{9600, Parity::None, 8, 1};
constexpr UartFormat k8O1{9600, Parity::Odd, 8, 1};

// The zero timeout ends the loop at the first empty read, so this collects only what has already
// arrived and suits an unpaced line.
std::vector<Received> Drain(LineEnd& end) {
  std::vector<Received> out;
  Received r;
  while (end.Receive(r, 0us)) out.push_back(r);
  return out;
}

// Drops the kind and error flags, so tests that care about a break or a framing error look at the
// events themselves.
std::vector<uint8_t> Values(const std::vector<Received>& events) {
  std::vector<uint8_t> v;
  for (const Received& r : events) v.push_back(r.value);
  return v;
}

void Send(LineEnd& end, std::vector<uint8_t> bytes) { end.Send(bytes.data(), bytes.size()); }

TEST(VirtualLine, EachEndFramesWithItsOwnFormat) {
  VirtualLine line(k8O1, k8N1);
  Send(line.loader(), {0x00, 0x01});  // odd parity bits 1 and 0
  const auto got = Drain(line.board());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].framingError);
  EXPECT_TRUE(got[1].framingError);  // delivered, with its flag
  EXPECT_EQ(got[1].value, 0x01);

  // The loader has been 8O1 since construction, so both ends now agree and 0x06 passes with its
  // parity bit.
  line.board().SetFormat(k8O1);
  Send(line.board(), {0x06});
  EXPECT_EQ(Values(Drain(line.loader())), std::vector<uint8_t>{0x06});
  EXPECT_EQ(line.board().Format(), k8O1);
}

TEST(VirtualLine, BreakIsAnEventAndCarriesNoCharacters) {
  VirtualLine line(k8N1, k8N1);
  line.loader().SetBreak(true);
  Send(line.loader(), {0x10, 0x27});  // lost: the line is held spacing
  line.loader().SetBreak(false);
  Send(line.loader(), {0x10, 0x03});
  const auto got = Drain(line.board());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, Received::Kind::Break);
  EXPECT_EQ(got[1].kind, Received::Kind::Character);
  EXPECT_EQ(got[1].value, 0x10);
  EXPECT_EQ(got[2].value, 0x03);

  const auto t = line.Transcript();
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ(t[0].kind, LineEvent::Kind::BreakOn);
  EXPECT_EQ(t[1].kind, LineEvent::Kind::Sent);
  EXPECT_TRUE(t[1].lostInBreak);
  EXPECT_EQ(t[2].kind, LineEvent::Kind::BreakOff);
}

TEST(VirtualLine, PurgeActsOnOneEndOnly) {
  VirtualLine line(k8N1, k8N1);
  Send(line.loader(), {1, 2, 3});
  Send(line.board(), {4, 5});
  EXPECT_EQ(line.board().Pending(), 3u);
  // Clears the 4 and 5 waiting at the loader; the three bytes it sent already sit in the board's
  // input and must survive.
  line.loader().PurgeInput();
  EXPECT_EQ(line.loader().Pending(), 0u);
  EXPECT_EQ(Values(Drain(line.board())), (std::vector<uint8_t>{1, 2, 3}));

  // Output purge drops what has not started on the wire: with pacing, nearly
  // all of a long write.
  line.SetPacing(true);
  // 200 characters of 10 bits at 9600 baud would take about 208 ms, so a purge that did nothing
  // would fail both checks below.
  std::vector<uint8_t> block(200, 0x55);
  line.loader().Send(block.data(), block.size());
  line.loader().PurgeOutput();
  size_t arrived = 0;
  Received r;
  while (line.board().Receive(r, 30ms)) ++arrived;
  EXPECT_LE(arrived, 2u);  // the one on the wire, perhaps the next
  EXPECT_LE(line.loader().TransmitDone(), Clock::now() + 5ms);
}

TEST(VirtualLine, PacingTakesTheLineTimeOfTheFormat) {
  VirtualLine line(k8N1, k8N1);
  line.SetPacing(true);
  std::vector<uint8_t> block(100);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
  const auto start = Clock::now();
  line.loader().Send(block.data(), block.size());
  // 100 characters of 10 bits at 9600 baud: 104 ms.
  EXPECT_GT(line.loader().TransmitDone() - start, 100ms);
  std::vector<uint8_t> got;
  Received r;
  while (got.size() < block.size() && line.board().Receive(r, 2s)) got.push_back(r.value);
  const auto took = Clock::now() - start;
  EXPECT_EQ(got, block);
  EXPECT_GT(took, 95ms);
  EXPECT_LT(took, 1500ms);
}

TEST(VirtualLine, ReceiveSleepsUntilACharacterComes) {
  VirtualLine line(k8N1, k8N1);
  // Nothing has been sent yet, so the wait must run out and report false.
  EXPECT_FALSE(line.board().WaitReadable(5ms));
  std::thread sender([&] {
    std::this_thread::sleep_for(20ms);
    Send(line.loader(), {0x05});
  });
  Received r;
  const auto start = Clock::now();
  EXPECT_TRUE(line.board().Receive(r, 5s));
  // Finishing well inside the 5 s timeout shows that the arrival ended the wait, not the deadline.
  EXPECT_LT(Clock::now() - start, 4s);
  EXPECT_EQ(r.value, 0x05);
  // The thread uses the line by reference, so it must finish before the line is destroyed.
  sender.join();
}

// Builds a new line per call, so no state carries over between runs and only the fault settings
// can make results differ.
std::vector<uint8_t> RunWithFaults(const LineFaults& faults) {
  VirtualLine line(k8N1, k8N1);
  line.SetFaults(Direction::LoaderToBoard, faults);
  std::vector<uint8_t> block(2000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  line.loader().Send(block.data(), block.size());
  Send(line.board(), {0x06, 0x06, 0x06});
  EXPECT_EQ(Values(Drain(line.loader())), (std::vector<uint8_t>{6, 6, 6})) << "the other direction is clean";
  return Values(Drain(line.board()));
}

TEST(VirtualLine, FaultsAreReproducibleFromTheSeed) {
  const LineFaults faults{0.1, 0.05, 42};
  const auto a = RunWithFaults(faults);
  EXPECT_EQ(a, RunWithFaults(faults));
  EXPECT_NE(a, RunWithFaults({0.1, 0.05, 43}));
  EXPECT_GT(a.size(), 1600u);  // about 200 of 2000 dropped
  EXPECT_LT(a.size(), 1900u);
  EXPECT_EQ(RunWithFaults({}).size(), 2000u);
}

TEST(VirtualLine, AChosenSendIsLostWhole) {
  // The second send that starts 02 is lost; the others arrive.
  int frames = 0;
  VirtualLine line(k8N1, k8N1);
  // The counter moves only for sends starting with 02: the 05 leaves it at 1, the third send makes
  // it 2 and is lost, and the fourth makes it 3 and passes.
  line.SetLostSends(Direction::LoaderToBoard,
                    [&frames](const uint8_t* data, size_t n) { return n > 0 && data[0] == 0x02 && ++frames == 2; });
  Send(line.loader(), {0x02, 0x11});
  Send(line.loader(), {0x05});
  Send(line.loader(), {0x02, 0x22, 0x33});
  Send(line.loader(), {0x02, 0x44});
  EXPECT_EQ(Values(Drain(line.board())), (std::vector<uint8_t>{0x02, 0x11, 0x05, 0x02, 0x44}));
  const std::vector<LineEvent> events = line.Transcript();
  int lost = 0;
  for (const LineEvent& e : events) {
    if (e.kind != LineEvent::Kind::Received) continue;
    for (const HeardCharacter& h : e.heard) lost += h.dropped ? 1 : 0;
  }
  EXPECT_EQ(lost, 3) << "the transcript marks the lost send's characters";
}

TEST(VirtualLine, TranscriptText) {
  VirtualLine line(k8N1, k8O1);
  // A drop rate of 1.0 loses the character for certain, yet the transcript still holds a received
  // event for it.
  line.SetFaults(Direction::LoaderToBoard, {1.0, 0, 1});
  Send(line.loader(), {0x06});
  const auto t = line.Transcript();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_TRUE(t[1].heard.at(0).dropped);

  LineEvent e;
  e.kind = LineEvent::Kind::Received;
  e.side = LineSide::Board;
  e.at = 1'500'250us;
  e.format = k8O1;
  // The entries cover, in order, a good character, one with both errors, a dropped one, and one
  // altered from 0x41 to 0x43.
  e.heard = {{0x06, false, false, false, false, 0x06},
             {0x2A, true, true, false, false, 0x2A},
             {0x41, false, false, true, false, 0x41},
             {0x43, false, false, false, true, 0x41}};
  EXPECT_EQ(FormatLineEvent(e), "   1.500250 board  received 9600 8O1  06 2A(F)(P) 41(drop) 43(was 41)");
  // The same event is reused with its heard list still filled; a sent line prints the bytes
  // instead.
  e.kind = LineEvent::Kind::Sent;
  e.side = LineSide::Loader;
  e.bytes = {0x10, 0x27};
  EXPECT_EQ(FormatLineEvent(e), "   1.500250 loader sent     9600 8O1  10 27");

  std::ostringstream out;
  WriteTranscript(out, t);
  EXPECT_NE(out.str().find("loader sent     9600 8N1  06\n"), std::string::npos);
  // No (P) appears: 0x06 has two ones, and the 8N1 stop bit read as parity makes three, which is
  // odd.
  EXPECT_NE(out.str().find("board  received 9600 8O1  06(drop)\n"), std::string::npos);
}

}  // namespace
}  // namespace vadra::sim
