// The boot firmware of the 68000-family boards: memory writes, the register
// stub and other called code (run on the processor), calls, frame reception,
// and the set-up that selects the monitor's RAM.
#include <gtest/gtest.h>

#include "rig.h"
#include "setup_rows.h"

namespace vadra::sim::test {
namespace {

// Talks to a woken board over its serial port and checks both the reply bytes and the state the
// board recorded. Booted wakes a new kind 2 board before each test, and Send turns hex text into
// one exchange at 9600 without parity. An 0x81 frame writes memory and is acknowledged with 0x06;
// an 0x82 frame calls an address and is not answered, so a call is judged from State() and from
// whether a later ping still gets its ACK. Code must be written before it is called.
struct Booted : ::testing::Test {
  void SetUp() override { ASSERT_EQ(rig.Wake(), kStars); }
  std::vector<uint8_t> Send(const std::string& hex) { return rig.Exchange(Hex(hex), k9600N); }
  Rig rig{2};
};

TEST_F(Booted, StubWriteLandsInTheRegisterRecord) {
  // 0x6208 to 0xFFF000 through the stub at 0x810, entered at 0x812.
  EXPECT_EQ(Send("02 00 81 16 00 00 08 10 62 08 20 7C 00 FF F0 00 22 7C 00 00 08 10 30 91 4E 75 DE 03"), kAck);
  // The call enters two bytes past the load address because 0x810 holds the value 0x6208, not
  // code. From 0x812 the stub loads A0 with 0xFFF000 and A1 with 0x810, copies the word at A1 to
  // A0 and returns.
  EXPECT_TRUE(Send("02 00 82 04 00 00 08 12 A0 03").empty());
  const BoardState s = rig.board.State();
  ASSERT_EQ(s.registers.size(), 1u);
  // The last field is true for a write made by called code and false for a direct 0x81 write.
  EXPECT_EQ(s.registers[0], (RegisterWrite{0xFFF000, 16, 0x6208, true}));
  EXPECT_EQ(s.phase, BoardPhase::Boot);
  EXPECT_EQ(Send("05 0A 14 28"), kAck) << "the stub returns to the firmware";
}

// The recorded width follows from the length byte: 0x05 is four address bytes and one data byte,
// so 8 bits; 0x08 leaves four data bytes, so 32.
TEST_F(Booted, ByteAndLongWritesAreRecordedInOrder) {
  EXPECT_EQ(Send("02 00 81 05 00 FF F0 21 44 DA 03"), kAck);
  EXPECT_EQ(Send("02 00 81 08 00 FF F0 40 00 00 1F 7F 56 03"), kAck);
  EXPECT_EQ(Send("02 00 81 08 00 FF F0 44 00 00 00 13 CF 03"), kAck);
  const std::vector<RegisterWrite> expected = {
      {0xFFF021, 8, 0x44, false}, {0xFFF040, 32, 0x1F7F, false}, {0xFFF044, 32, 0x13, false}};
  EXPECT_EQ(rig.board.State().registers, expected);
}

// Called code runs on the processor: whatever it is, not only the stub.
TEST_F(Booted, CalledCodeRunsAndReturnsToTheFirmware) {
  // 0x900: MOVE.W #$1234,$FFF000.L; MOVE.B #$44,$FFF021.L; RTS
  const std::vector<uint8_t> code = Hex("33 FC 12 34 00 FF F0 00  13 FC 00 44 00 FF F0 21  4E 75");
  ASSERT_EQ(rig.Exchange(Frame(0x81, AddressPayload(0x900, code)), k9600N), kAck);
  EXPECT_TRUE(rig.Exchange(Frame(0x82, AddressPayload(0x900)), k9600N).empty());
  const std::vector<RegisterWrite> expected = {{0xFFF000, 16, 0x1234, true}, {0xFFF021, 8, 0x44, true}};
  EXPECT_EQ(rig.board.State().registers, expected);
  EXPECT_EQ(Send("05 0A 14 28"), kAck);
}

TEST(BootedKind2, CodeThatRunsWildFallsSilent) {
  struct Case {
    const char* what;
    uint32_t call;
    std::string code;  // written at 0x810
  };
  // 4E F9 jumps to the long address after it, and 60 FE branches to itself. The fifth case puts
  // the odd address 0xFFF001 in A0, where a word write faults. The last has a sound stub, but the
  // call at 0x810 executes its value word 4A FC, an illegal instruction.
  const Case cases[] = {
      {"illegal instruction", 0x810, "4A FC"},
      {"jump into nowhere", 0x810, "4E F9 00 30 00 00"},
      {"monitor RAM before its chip select", 0x810, "4E F9 00 49 00 00"},
      {"never returns", 0x810, "60 FE"},
      {"stub moving to an odd address", 0x812, "62 08 20 7C 00 FF F0 01 22 7C 00 00 08 10 30 91 4E 75"},
      {"stub entered at its value word", 0x810, "4A FC 20 7C 00 FF F0 00 22 7C 00 00 08 10 30 91 4E 75"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(2);
    ASSERT_EQ(rig.Wake(), kStars);
    ASSERT_EQ(rig.Exchange(Frame(0x81, AddressPayload(0x810, Hex(c.code))), k9600N), kAck);
    EXPECT_TRUE(rig.Exchange(Frame(0x82, AddressPayload(c.call)), k9600N).empty());
    EXPECT_EQ(rig.board.State().phase, BoardPhase::Crashed);
    EXPECT_TRUE(rig.board.State().registers.empty());
    EXPECT_TRUE(rig.Exchange(Hex("05 0A 14 28"), k9600N).empty());
    EXPECT_TRUE(rig.Exchange(Hex("02 00 81 05 00 FF F0 21 44 DA 03"), k9600N).empty());
  }
}

TEST_F(Booted, DamagedFramesGetNoReply) {
  // The checksum is the low byte of the sum from the command on: 0x81 + 0x05 + 0xFF + 0xF0 + 0x21
  // + 0x44 = 0x2DA, so 0xDA passes and 0xDB does not.
  const char* damaged[] = {
      "02 00 81 05 00 FF F0 21 44 DB 03",  // checksum
      "02 00 81 05 00 FF F0 21 44 DA 04",  // end byte
      "02 01 82 04 00 00 08 12 A0 03",     // second byte (the rest is idle bytes, none a ping)
  };
  for (const char* f : damaged) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(Send(f).empty());
  }
  const BoardState s = rig.board.State();
  EXPECT_EQ(s.framesDropped, 3u);
  EXPECT_TRUE(s.registers.empty());
  EXPECT_EQ(Send("02 00 81 05 00 FF F0 21 44 DA 03"), kAck) << "the next good frame is taken";
}

TEST_F(Booted, PingBytesInsideAFrameAreData) {
  EXPECT_EQ(Send("02 00 81 05 00 00 08 20 05 B3 03"), kAck);
  std::vector<uint8_t> b;
  ASSERT_TRUE(rig.board.Peek(0x820, 1, b));
  EXPECT_EQ(b[0], 0x05);
}

// A 16-bit row makes two frames, the stub's write and its call; other widths make one.
void Apply(Rig& rig, const Row& r) {
  const auto frames = FramesOf(r);
  ASSERT_EQ(rig.Exchange(frames[0], k9600N), kAck);
  if (frames.size() > 1) {
    ASSERT_TRUE(rig.Exchange(frames[1], k9600N).empty());
  }
}

TEST_F(Booted, MonitorRamAnswersOnlyOnceTheSetUpIsInPlace) {
  const std::string write = "02 00 81 05 00 49 00 00 4E 1D 03";  // 0x4E to 0x490000
  EXPECT_TRUE(Send(write).empty());
  // Stops one short of the end, leaving out the row for 0x1F3E.
  for (size_t i = 0; i + 1 < kSetup.size(); ++i) Apply(rig, kSetup[i]);
  EXPECT_FALSE(rig.board.State().registersInPlace);
  EXPECT_TRUE(Send(write).empty()) << "one slot word still missing";
  Apply(rig, kSetup.back());
  const BoardState s = rig.board.State();
  EXPECT_TRUE(s.registersInPlace);
  // Each row adds one record, even the second write to 0x1E38; the two refused writes to 0x490000
  // add none.
  EXPECT_EQ(s.registers.size(), kSetup.size());
  EXPECT_EQ(Send(write), kAck);
}

TEST(Kind4, SetUpDiffersByItsExtraWritesAndNoByteRegisters) {
  Rig rig(4);
  ASSERT_EQ(rig.Wake(), kStars);
  std::vector<Row> rows = {{0x1E0A, 16, 0x0C00}};
  for (const Row& r : kSetup) {
    if (r.address >= 0xFFF011 && r.address <= 0xFFF01F) continue;
    rows.push_back(r);
    if (r.address == 0xFFF04C) {
      rows.push_back({0xFFF050, 32, 0x000FFF71});
      rows.push_back({0xFFF054, 32, 0x00490013});
    }
  }
  for (const Row& r : rows) Apply(rig, r);
  EXPECT_TRUE(rig.board.State().registersInPlace);
}

}  // namespace
}  // namespace vadra::sim::test
