// The downloaded monitor: start, rate change, erase, programming, read, restart.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "image_check.h"
#include "rig.h"

namespace vadra::sim::test {
namespace {

// Writes the kind's monitor image in frames of up to 224 bytes.
void Download(Rig& rig, const std::string& image, const UartFormat& line) {
  std::vector<ImageChunk> chunks;
  std::string error;
  ASSERT_TRUE(ParseImageText(image, chunks, error)) << error;
  // The frames go one at a time, each acknowledged before the next. A failed assertion leaves only
  // this function, not the calling test.
  for (const ImageChunk& c : chunks)
    ASSERT_EQ(rig.Exchange(Frame(0x81, AddressPayload(c.address, c.bytes)), line), kAck);
}

// With the image text in its options the board compares RAM against it when the run address is
// called; without it, as in the M68kMonitor test, the contents are not checked.
BoardOptions WithImage(int kind) {
  BoardOptions o = Rig::Options(kind);
  o.monitorImage = MonitorImageFile(kind);
  return o;
}

TEST(MonitorStart, OnlyWhenRamHoldsTheImageByteForByte) {
  for (bool intact : {true, false}) {
    SCOPED_TRACE(intact ? "intact" : "one byte changed");
    Rig rig(WithImage(9));
    ASSERT_EQ(rig.Wake(), kAck);
    Download(rig, MonitorImageFile(9), k9600N);
    if (!intact) {
      // Writes 0x00 to 0x1000 after the download and before the call. The case depends on the
      // image holding a nonzero byte there, or nothing would change and the monitor would start.
      ASSERT_EQ(rig.Exchange(Hex("02 00 81 05 00 00 10 00 00 96 03"), k9600N), kAck);
    }
    EXPECT_TRUE(rig.Exchange(Hex("02 00 82 04 00 00 08 00 8E 03"), k9600N).empty());
    const BoardState s = rig.board.State();
    EXPECT_EQ(s.monitorRunning, intact);
    EXPECT_EQ(s.phase, intact ? BoardPhase::Monitor : BoardPhase::Crashed);
  }
}

// A kind 9 or 10 board whose monitor runs (RAM set up directly).
struct Running : ::testing::TestWithParam<int> {
  void SetUp() override {
    ASSERT_EQ(rig.Wake(), kAck);
    Download(rig, MonitorImageFile(GetParam()), rig.BootLine());
    rig.Exchange(Frame(0x82, AddressPayload(0x800)), rig.BootLine());
    // The call's reply is ignored above, so this state check is what keeps the tests from running
    // against a crashed board.
    ASSERT_TRUE(rig.board.State().monitorRunning);
  }
  // GetParam() can be used here because gtest sets the parameter before it constructs the fixture.
  Rig rig{WithImage(GetParam())};
};

TEST_P(Running, BaudChangeAcksAtTheOldRateThenSwitches) {
  // Uses the port directly because Exchange returns only byte values, and this test needs the
  // format each byte was sent in. The operand 0x0E selects 115200.
  rig.port.Push(Hex("02 00 86 01 0E 95 03"), rig.BootLine());
  ASSERT_TRUE(rig.port.WaitIdle());
  const std::vector<SentByte> sent = rig.port.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value, 0x06);
  EXPECT_EQ(sent[0].format.baud, rig.BootLine().baud);
  EXPECT_EQ(rig.board.State().format, k115200N);
  EXPECT_EQ(rig.Exchange(kPing, k115200N), kAck);
}

// After its handshake the loader keeps odd parity at the new rate; through
// the 9600 probe it has none. The board answers in the format it is sent.
TEST_P(Running, RepliesInTheParityTheFrameCameIn) {
  rig.Exchange(Hex("02 00 86 01 0E 95 03"), rig.BootLine());
  // Odd parity comes first and none second, so a board that kept the first parity it saw would
  // fail. Programming 0x12 twice is accepted because the second pass needs no bit to go from 0 to
  // 1.
  for (const UartFormat& f : {k115200O, k115200N}) {
    rig.port.Push(Frame(0x89, AddressPayload(0xC00000, {0x12})), f);
    ASSERT_TRUE(rig.port.WaitIdle());
    const std::vector<SentByte> sent = rig.port.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value, 0x06);
    EXPECT_EQ(sent[0].format.parity, f.parity);
  }
}

TEST_P(Running, ProgrammingOnlyClearsBitsAndStaysInTheFlash) {
  const UartFormat line = rig.BootLine();
  EXPECT_EQ(rig.Exchange(Frame(0x89, AddressPayload(0xC00000, {0xF0, 0x0F})), line), kAck);
  EXPECT_EQ(rig.Exchange(Frame(0x89, AddressPayload(0xC00000, {0x30, 0x0F})), line), kAck) << "1 to 0 only";
  EXPECT_EQ(rig.Exchange(Frame(0x89, AddressPayload(0xC00000, {0xFF})), line), kNak) << "not erased";
  EXPECT_EQ(rig.Exchange(Frame(0x89, AddressPayload(0xDFFFFF, {0x00, 0x00})), line), kNak) << "past the end";
  EXPECT_EQ(rig.Exchange(Frame(0x89, AddressPayload(0xBFFFFF, {0x00})), line), kNak) << "below the flash";
  std::vector<uint8_t> b;
  ASSERT_TRUE(rig.board.Peek(0xC00000, 2, b));
  EXPECT_EQ(b, Hex("30 0F"));
  ASSERT_TRUE(rig.board.Peek(0xDFFFFF, 1, b));
  EXPECT_EQ(b, Hex("FF"));
}

TEST_P(Running, ReadMemoryAnswersWithA92Frame) {
  const UartFormat line = rig.BootLine();
  rig.Exchange(Frame(0x81, AddressPayload(0x2000, {0xAB, 0xCD})), line);
  // The request ends in the count, 0x02. The reply's checksum is the low byte of 0x92 + 0x02 +
  // 0xAB + 0xCD = 0x20C.
  EXPECT_EQ(rig.Exchange(Hex("02 00 80 05 00 00 20 00 02 A7 03"), line), Hex("02 00 92 02 AB CD 0C 03"));
}

// The restart address differs by kind: 0xC10020 for kind 9 and 0xC05020 for kind 10. Afterwards
// kind 9 sleeps until its handshake comes again, while kind 10 is back in its boot firmware at
// once.
TEST_P(Running, RestartAddressRestartsTheBoard) {
  const std::string restart = GetParam() == 9 ? "02 00 82 04 00 C1 00 20 67 03" : "02 00 82 04 00 C0 50 20 B6 03";
  EXPECT_TRUE(rig.Exchange(Hex(restart), rig.BootLine()).empty());
  const BoardState s = rig.board.State();
  EXPECT_EQ(s.restarts, 1u);
  EXPECT_FALSE(s.monitorRunning);
  EXPECT_EQ(s.phase, GetParam() == 9 ? BoardPhase::Asleep : BoardPhase::Boot);
}

TEST_P(Running, EraseAnswers) {
  const UartFormat line = rig.BootLine();
  // Clears a cell first, so that reading 0xFF at the end proves an erase took place.
  rig.Exchange(Frame(0x89, AddressPayload(0xC00010, {0x00})), line);
  if (GetParam() == 10) {
    EXPECT_EQ(rig.Exchange(Hex("02 00 87 00 87 03"), line), kAck);
    EXPECT_EQ(rig.Exchange(Hex("02 00 8F 00 8F 03"), line), kAck);
  } else {
    // Kind 9 answers this one command with two bytes, where kind 10 gives a single ACK to each of
    // its two commands.
    EXPECT_EQ(rig.Exchange(Hex("02 00 8F 00 8F 03"), line), Hex("06 06")) << "ACK, then the status";
  }
  std::vector<uint8_t> b;
  ASSERT_TRUE(rig.board.Peek(0xC00010, 1, b));
  EXPECT_EQ(b[0], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Kinds9And10, Running, ::testing::Values(9, 10));

TEST(M68kMonitor, ProgramsWordsAndErasesWithItsStatus) {
  for (int kind : {2, 4}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    Rig rig(kind);  // no image text: the monitor starts at the run address whatever RAM holds
    ASSERT_EQ(rig.Wake(), kStars);
    // Calls 0x490000 directly, with no set-up rows applied and nothing downloaded.
    ASSERT_TRUE(rig.Exchange(Hex("02 00 82 04 00 49 00 00 CF 03"), k9600N).empty());
    ASSERT_TRUE(rig.board.State().monitorRunning);
    EXPECT_EQ(rig.Exchange(Hex("02 00 86 01 0C 93 03"), k9600N), kAck);
    const UartFormat m{38400, Parity::None, 8, 1};
    // An odd first byte is merged with the byte stored beside it.
    EXPECT_EQ(rig.Exchange(Frame(0x84, AddressPayload(0x400001, {0x12, 0x34, 0x56})), m), kAck);
    // 0x34 is 00110100 and 0x35 is 00110101, so bit 0 would have to rise, which only an erase can
    // do.
    EXPECT_EQ(rig.Exchange(Frame(0x84, AddressPayload(0x400002, {0x35})), m), kNak) << "0x34 -> 0x35 needs a 1";
    EXPECT_EQ(rig.Exchange(Frame(0x84, AddressPayload(0x47FFFF, {0x00, 0x00})), m), kNak);
    std::vector<uint8_t> b;
    ASSERT_TRUE(rig.board.Peek(0x400000, 4, b));
    // Three bytes from 0x400001 span two words: FF 12, whose first half keeps the erased value,
    // and 34 56. The refused 0x35 left no trace.
    EXPECT_EQ(b, Hex("FF 12 34 56"));
    // 0x89 is not this monitor's: an empty 0x92 frame and no reply byte.
    EXPECT_EQ(rig.Exchange(Frame(0x89, AddressPayload(0x400010, {0x00})), m), Hex("02 00 92 00 92 03"));
    EXPECT_EQ(rig.Exchange(Hex("02 00 8F 00 8F 03"), m), Hex("06 06"));
    ASSERT_TRUE(rig.board.Peek(0x400000, 4, b));
    EXPECT_EQ(b, Hex("FF FF FF FF"));
    // Calls 0x400420, the restart address for these kinds, still at the monitor's 38400.
    EXPECT_TRUE(rig.Exchange(Hex("02 00 82 04 00 40 04 20 EA 03"), m).empty());
    EXPECT_EQ(rig.board.State().restarts, 1u);
  }
}

// The model of the loader's own monitor does not read on through a broken
// frame: a frame that lost its length byte reads as a short frame with a bad
// sum, and the 05s of its payload must draw no ACK the loader would take for
// the frame's answer. Once the line has been quiet, frames are read again.
TEST(M68kMonitor, SwallowsWhatFollowsABrokenFrameUntilTheLineIsQuiet) {
  Rig rig(2);
  ASSERT_EQ(rig.Wake(), kStars);
  ASSERT_TRUE(rig.Exchange(Hex("02 00 82 04 00 49 00 00 CF 03"), k9600N).empty());
  ASSERT_TRUE(rig.board.State().monitorRunning);
  EXPECT_EQ(rig.Exchange(Hex("02 00 86 01 0C 93 03"), k9600N), kAck);
  const UartFormat m{38400, Parity::None, 8, 1};
  std::vector<uint8_t> lengthLost = Frame(0x84, AddressPayload(0x400010, {0x05, 0x05}));
  lengthLost.erase(lengthLost.begin() + 3);
  EXPECT_TRUE(rig.Exchange(lengthLost, m).empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(rig.Exchange(Frame(0x84, AddressPayload(0x400010, {0x05, 0x05})), m), kAck);
  std::vector<uint8_t> b;
  ASSERT_TRUE(rig.board.Peek(0x400010, 2, b));
  EXPECT_EQ(b, Hex("05 05"));
}

}  // namespace
}  // namespace vadra::sim::test
