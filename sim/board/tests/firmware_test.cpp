// The boot firmware of the 68000-family boards: memory writes, the register
// stub, calls, frame reception, and the set-up that selects the monitor's RAM.
#include <gtest/gtest.h>

#include "rig.h"

namespace vadra::sim::test {
namespace {

struct Booted : ::testing::Test {
  void SetUp() override { ASSERT_EQ(rig.Wake(), kStars); }
  std::vector<uint8_t> Send(const std::string& hex) { return rig.Exchange(Hex(hex), k9600N); }
  Rig rig{2};
};

TEST_F(Booted, StubWriteLandsInTheRegisterRecord) {
  // 0x6208 to 0xFFF000 through the stub at 0x810, entered at 0x812.
  EXPECT_EQ(Send("02 00 81 16 00 00 08 10 62 08 20 7C 00 FF F0 00 22 7C 00 00 08 10 30 91 4E 75 DE 03"), kAck);
  EXPECT_TRUE(Send("02 00 82 04 00 00 08 12 A0 03").empty());
  const BoardState s = rig.board.State();
  ASSERT_EQ(s.registers.size(), 1u);
  EXPECT_EQ(s.registers[0], (RegisterWrite{0xFFF000, 16, 0x6208, true}));
  EXPECT_EQ(s.phase, BoardPhase::Boot);
  EXPECT_EQ(Send("05 0A 14 28"), kAck) << "the stub returns to the firmware";
}

TEST_F(Booted, ByteAndLongWritesAreRecordedInOrder) {
  EXPECT_EQ(Send("02 00 81 05 00 FF F0 21 44 DA 03"), kAck);
  EXPECT_EQ(Send("02 00 81 08 00 FF F0 40 00 00 1F 7F 56 03"), kAck);
  EXPECT_EQ(Send("02 00 81 08 00 FF F0 44 00 00 00 13 CF 03"), kAck);
  const std::vector<RegisterWrite> expected = {
      {0xFFF021, 8, 0x44, false}, {0xFFF040, 32, 0x1F7F, false}, {0xFFF044, 32, 0x13, false}};
  EXPECT_EQ(rig.board.State().registers, expected);
}

TEST_F(Booted, CallOfAnythingButTheStubFallsSilent) {
  // 0x810 holds nothing the board can run (the stub is entered at +2).
  EXPECT_EQ(Send("02 00 81 16 00 00 08 10 62 08 20 7C 00 FF F0 00 22 7C 00 00 08 10 30 91 4E 75 DE 03"), kAck);
  EXPECT_TRUE(Send("02 00 82 04 00 00 08 10 9E 03").empty());
  EXPECT_EQ(rig.board.State().phase, BoardPhase::Crashed);
  EXPECT_TRUE(Send("05 0A 14 28").empty());
  EXPECT_TRUE(Send("02 00 81 05 00 FF F0 21 44 DA 03").empty());
}

TEST_F(Booted, DamagedFramesGetNoReply) {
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

// The set-up of kinds 2, 3, 6 and 7, row by row, as the board must see it.
struct Row {
  uint32_t address;
  int width;  // 16: through the stub
  uint32_t value;
};
const std::vector<Row> kSetup = {
    {0xFFF004, 16, 0xA206}, {0xFFF000, 16, 0x6208}, {0xFFF021, 8, 0x44},   {0xFFF006, 8, 0x48},
    {0xFFF040, 32, 0x1F7F}, {0xFFF044, 32, 0x13},   {0xFFF048, 32, 0x7FF7D}, {0xFFF04C, 32, 0x400013},
    {0xFFF011, 8, 0xFF},    {0xFFF013, 8, 0x21},    {0xFFF015, 8, 0xFF},   {0xFFF019, 8, 0x4A},
    {0xFFF01B, 8, 0x4A},    {0xFFF01D, 8, 0x4A},    {0xFFF01F, 8, 0x20},   {0x1E38, 16, 0x0A05},
    {0x1E30, 16, 0x0382},   {0x1E32, 16, 0xEFFE},   {0x1E34, 16, 0x9C35},  {0x1E36, 16, 0x00B6},
    {0x1E38, 16, 0x0000},   {0x1F00, 16, 0xF907},   {0x1F02, 16, 0xF301},  {0x1F04, 16, 0x00E0},
    {0x1F06, 16, 0x0101},   {0x1F08, 16, 0xF903},   {0x1F0A, 16, 0xF301},  {0x1F0C, 16, 0x0049},
    {0x1F0E, 16, 0x0101},   {0x1F30, 16, 0xF903},   {0x1F32, 16, 0xF201},  {0x1F34, 16, 0x0049},
    {0x1F36, 16, 0x0041},   {0x1F38, 16, 0xF907},   {0x1F3A, 16, 0xF381},  {0x1F3C, 16, 0x0040},
    {0x1F3E, 16, 0x0141},
};

std::vector<uint8_t> Bytes(uint32_t v, int n) {
  std::vector<uint8_t> r;
  for (int i = n - 1; i >= 0; --i) r.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return r;
}

void Apply(Rig& rig, const Row& r) {
  if (r.width != 16) {
    ASSERT_EQ(rig.Exchange(Frame(0x81, AddressPayload(r.address, Bytes(r.value, r.width / 8))), k9600N), kAck);
    return;
  }
  std::vector<uint8_t> stub = Bytes(r.value, 2);
  for (uint32_t w : {0x207Cu, r.address >> 16, r.address & 0xFFFF, 0x227Cu, 0u, 0x810u, 0x3091u, 0x4E75u})
    for (uint8_t b : Bytes(w, 2)) stub.push_back(b);
  ASSERT_EQ(rig.Exchange(Frame(0x81, AddressPayload(0x810, stub)), k9600N), kAck);
  ASSERT_TRUE(rig.Exchange(Frame(0x82, AddressPayload(0x812)), k9600N).empty());
}

TEST_F(Booted, MonitorRamAnswersOnlyOnceTheSetUpIsInPlace) {
  const std::string write = "02 00 81 05 00 49 00 00 4E 1D 03";  // 0x4E to 0x490000
  EXPECT_TRUE(Send(write).empty());
  for (size_t i = 0; i + 1 < kSetup.size(); ++i) Apply(rig, kSetup[i]);
  EXPECT_FALSE(rig.board.State().registersInPlace);
  EXPECT_TRUE(Send(write).empty()) << "one slot word still missing";
  Apply(rig, kSetup.back());
  const BoardState s = rig.board.State();
  EXPECT_TRUE(s.registersInPlace);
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
