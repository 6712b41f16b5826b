// The monitor's commands, run as 68010 code on the interpreter: the frames
// and pings it answers, the ones it drops, and what each command leaves in
// memory, flash and the DUART.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "monitor_file.h"
#include "monitor_rig.h"

namespace vadra::monitor_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t ACK = 0x06, NAK = 0x15;

Bytes Address(uint32_t a) { return {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)}; }
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Monitor : public testing::Test {
 protected:
  void SetUp() override {
    rig.Start();
    ASSERT_EQ(rig.Fault(), "");
  }
  void TearDown() override { EXPECT_EQ(rig.Fault(), ""); }
  // A ping answered with one ACK shows the command loop is waiting again.
  void ExpectListening() {
    rig.Send({0x05, 0x0A, 0x14, 0x28});
    EXPECT_EQ(rig.Reply(1), Bytes{ACK});
  }
  uint8_t& Cell(uint32_t a) { return rig.FlashCells()[a - kFlash]; }

  MonitorRig rig{DefaultBuild()};
};

TEST_F(Monitor, EntrySetsUpTheProcessorAndItsRegisters) {
  EXPECT_EQ(rig.Cpu().Vbr(), 0x4A0000u);
  EXPECT_EQ(rig.Cpu().Sr() & 0x2700, 0x2700);
  EXPECT_LT(rig.Cpu().A(7), 0x4A0000u);
  EXPECT_GT(rig.Cpu().A(7), 0x49F000u);
  const auto& r = rig.Registers();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].address, 0xFFF004u);
  EXPECT_EQ(r[0].width, 16);
  EXPECT_EQ(r[0].value, 0xA206u);
  EXPECT_EQ(r[1].address, 0xFFF000u);
  EXPECT_EQ(r[1].value, 0x6208u);
  EXPECT_EQ(r[2].address, 0xFFF021u);
  EXPECT_EQ(r[2].width, 8);
  EXPECT_EQ(r[2].value, 0x44u);
  EXPECT_EQ(r[3].address, 0xFFF006u);
  EXPECT_EQ(r[3].value, 0x48u);
}

TEST_F(Monitor, AnswersEachPingOnce) {
  rig.Send({0x05, 0x0A, 0x14, 0x28, 0x05, 0x0A, 0x14, 0x28});
  EXPECT_EQ(rig.Reply(2), (Bytes{ACK, ACK}));
  EXPECT_EQ(rig.RunFor(), Bytes{});
}

TEST_F(Monitor, WritesAndReadsMemory) {
  rig.SendFrame(0x81, Join(Address(0x491001), {0x11, 0x22, 0x33}));
  EXPECT_EQ(rig.Reply(1), Bytes{ACK});
  EXPECT_EQ(rig.Ram()[0x491001], 0x11);
  EXPECT_EQ(rig.Ram()[0x491003], 0x33);

  const Bytes frame{0x02, 0x00, 0x92, 0x03, 0x11, 0x22, 0x33, uint8_t(0x92 + 3 + 0x66), 0x03};
  rig.SendFrame(0x80, Join(Address(0x491001), {0x03}));
  EXPECT_EQ(rig.Reply(frame.size()), frame);
  rig.SendFrame(0x80, Join(Address(0x491001), {0x00, 0x03}));
  EXPECT_EQ(rig.Reply(frame.size()), frame);
  EXPECT_EQ(rig.RunFor(), Bytes{});
}

TEST_F(Monitor, NaksAReadItCannotAnswer) {
  for (const Bytes& count : {Bytes{0x00}, Bytes{0x00, 0xFA}, Bytes{}, Bytes{1, 2, 3}}) {
    rig.SendFrame(0x80, Join(Address(0x491000), count));
    EXPECT_EQ(rig.Reply(1), Bytes{NAK}) << count.size() << "-byte count";
  }
  rig.SendFrame(0x81, {0x00, 0x49, 0x10});
  EXPECT_EQ(rig.Reply(1), Bytes{NAK}) << "address cut short";
}

TEST_F(Monitor, NaksABrokenFrameOnceItsBytesHaveStopped) {
  const Bytes good{0x02, 0x00, 0x81, 0x05, 0x00, 0x49, 0x10, 0x00, 0x77, 0x56, 0x03};
  struct Case {
    const char* what;
    Bytes frame;
    Bytes answer;
  } cases[] = {
      {"checksum", {0x02, 0x00, 0x81, 0x05, 0x00, 0x49, 0x10, 0x00, 0x77, 0x57, 0x03}, {NAK}},
      {"end byte", {0x02, 0x00, 0x81, 0x05, 0x00, 0x49, 0x10, 0x00, 0x77, 0x56, 0x04}, {NAK}},
      {"bytes stop", {0x02, 0x00, 0x81, 0x05, 0x00, 0x49}, {NAK}},
      // Its length lost, the frame reads 00 as its length and the rest as
      // what follows it: the 05s there must not be answered as pings.
      {"length lost", {0x02, 0x00, 0x81, 0x00, 0x49, 0x10, 0x00, 0x05, 0x05, 0x56, 0x03}, {NAK}},
      // Perhaps no frame at all: swallowed to its end (the 05 of its length
      // is no ping), without a word.
      {"second byte", {0x02, 0x01, 0x81, 0x05, 0x00, 0x49, 0x10, 0x00, 0x77, 0x56, 0x03}, {}},
  };
  for (const Case& c : cases) {
    rig.Send(c.frame);
    EXPECT_EQ(rig.RunFor(), c.answer) << c.what;
    EXPECT_EQ(rig.Ram()[0x491000], 0) << c.what;
  }
  rig.Send(good);
  EXPECT_EQ(rig.Reply(1), Bytes{ACK});
  EXPECT_EQ(rig.Ram()[0x491000], 0x77);
}

TEST_F(Monitor, AnswersABrokenFrameOnlyAfterTheLineIsQuietForOneGiveUp) {
  // The NAK must not come while the rest of a longer frame may still be on
  // its way, nor long after: the loader's wait is built on both.
  rig.Send({0x02, 0x00, 0x81, 0x05, 0x00, 0x49, 0x10, 0x00, 0x77, 0x57, 0x03});
  EXPECT_EQ(rig.RunFor(1'500'000), Bytes{}) << "answered within 1.5 M cycles of the frame";
  EXPECT_EQ(rig.Reply(1, 1'500'000), Bytes{NAK});
  ExpectListening();
}

TEST_F(Monitor, IgnoresCommandsNotItsOwn) {
  for (uint8_t c : {0x85, 0x87, 0x88, 0x8C, 0x8D, 0x8E, 0x90, 0x7F}) {
    rig.SendFrame(c, Address(0x491000));
    EXPECT_EQ(rig.RunFor(2'000'000), Bytes{}) << int(c);
  }
  ExpectListening();
}

// Our checksum command: the CRC-32 of a range as zlib computes it, in a 92
// frame; a length of 0 or a payload of another size is refused.
TEST_F(Monitor, AnswersTheChecksumOfARange) {
  const Bytes digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  rig.SendFrame(0x81, Join(Address(0x491000), digits));
  EXPECT_EQ(rig.Reply(1), Bytes{ACK});
  rig.SendFrame(0x8A, Join(Address(0x491000), {0, 0, 0, 9}));
  const Bytes crc{0xCB, 0xF4, 0x39, 0x26};  // CRC-32 of "123456789"
  const uint8_t sum = uint8_t(0x92 + 4 + 0xCB + 0xF4 + 0x39 + 0x26);
  EXPECT_EQ(rig.Reply(10), Join(Join({0x02, 0x00, 0x92, 0x04}, crc), {sum, 0x03}));
  for (const Bytes& payload : {Join(Address(0x491000), {0, 0, 0, 0}), Address(0x491000)}) {
    rig.SendFrame(0x8A, payload);
    EXPECT_EQ(rig.Reply(1), Bytes{NAK}) << payload.size() << "-byte payload";
  }
  ExpectListening();
}

TEST_F(Monitor, AnswersTheOtherFamilysProgramWithAnEmptyFrame) {
  rig.SendFrame(0x89, Join(Address(0x400000), {0x12, 0x34}));
  const Bytes empty{0x02, 0x00, 0x92, 0x00, 0x92, 0x03};
  EXPECT_EQ(rig.Reply(6), empty);
  EXPECT_EQ(rig.RunFor(), Bytes{});
  EXPECT_EQ(Cell(0x400000), 0xFF);
}

TEST_F(Monitor, CallsCodeAndGoesOnWhenItReturns) {
  // move.b #$5A,$491100 ; rts
  rig.SendFrame(0x81, Join(Address(0x491000), {0x13, 0xFC, 0x00, 0x5A, 0x00, 0x49, 0x11, 0x00, 0x4E, 0x75}));
  EXPECT_EQ(rig.Reply(1), Bytes{ACK});
  rig.SendFrame(0x82, Address(0x491000));
  EXPECT_EQ(rig.RunFor(1'000'000), Bytes{});
  EXPECT_EQ(rig.Ram()[0x491100], 0x5A);
  ExpectListening();
}

TEST_F(Monitor, ComesBackFromCodeThatTraps) {
  rig.SendFrame(0x81, Join(Address(0x491000), {0x4A, 0xFC}));  // illegal
  EXPECT_EQ(rig.Reply(1), Bytes{ACK});
  rig.SendFrame(0x82, Address(0x491000));
  EXPECT_EQ(rig.RunFor(1'000'000), Bytes{});
  ExpectListening();
  EXPECT_EQ(rig.Cpu().Vbr(), 0x4A0000u);
}

TEST_F(Monitor, ProgramsWords) {
  rig.SendFrame(0x84, Join(Address(0x400100), {0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(rig.Reply(1), Bytes{ACK});
  EXPECT_EQ(Cell(0x400100), 0x12);
  EXPECT_EQ(Cell(0x400103), 0x78);
  EXPECT_EQ(Cell(0x400104), 0xFF);
}

TEST_F(Monitor, MergesOddBytesAtBothEndsWithTheirStoredNeighbours) {
  Cell(0x400010) = 0xA5;
  Cell(0x400013) = 0x5A;
  rig.SendFrame(0x84, Join(Address(0x400011), {0x12, 0x34}));
  EXPECT_EQ(rig.Reply(1), Bytes{ACK});
  EXPECT_EQ(Cell(0x400010), 0xA5);
  EXPECT_EQ(Cell(0x400011), 0x12);
  EXPECT_EQ(Cell(0x400012), 0x34);
  EXPECT_EQ(Cell(0x400013), 0x5A);

  Cell(0x400020) = 0x3C;
  rig.SendFrame(0x84, Join(Address(0x400021), {0x99}));  // one byte: only its even neighbour
  EXPECT_EQ(rig.Reply(1), Bytes{ACK});
  EXPECT_EQ(Cell(0x400020), 0x3C);
  EXPECT_EQ(Cell(0x400021), 0x99);
  EXPECT_EQ(Cell(0x400022), 0xFF);
}

TEST_F(Monitor, NaksAWordThatDoesNotTakeAndStopsThere) {
  Cell(0x400202) = 0x00;
  rig.SendFrame(0x84, Join(Address(0x400200), {0x11, 0x11, 0xF0, 0x0F, 0x22, 0x22}));
  EXPECT_EQ(rig.Reply(1), Bytes{NAK});
  EXPECT_EQ(Cell(0x400200), 0x11);
  EXPECT_EQ(Cell(0x400204), 0xFF) << "the word after the failed one was programmed";
  // The chip is back in read mode: the next program works.
  rig.SendFrame(0x84, Join(Address(0x400300), {0x44, 0x44}));
  EXPECT_EQ(rig.Reply(1), Bytes{ACK});
  EXPECT_EQ(Cell(0x400300), 0x44);
}

TEST_F(Monitor, NaksProgrammingOutsideTheFlash) {
  for (uint32_t a : {0x3FFFFFu, 0x47FFFFu, 0x480000u, 0x490000u}) {
    rig.SendFrame(0x84, Join(Address(a), {0x00, 0x00}));
    EXPECT_EQ(rig.Reply(1), Bytes{NAK}) << std::hex << a;
  }
  EXPECT_EQ(Cell(0x47FFFF), 0xFF);
  EXPECT_EQ(rig.Ram()[0x490000], 0x46) << "the monitor's own code was overwritten";
}

TEST_F(Monitor, ErasesTheSectorHoldingAnAddress) {
  // Bottom boot block: the second sector is 8 KB at 0x404000.
  for (uint32_t a : {0x403FFFu, 0x404000u, 0x405FFFu, 0x406000u}) Cell(a) = 0;
  rig.SendFrame(0x83, Address(0x405001));
  EXPECT_EQ(rig.Reply(1), Bytes{ACK});
  EXPECT_EQ(Cell(0x403FFF), 0);
  EXPECT_EQ(Cell(0x404000), 0xFF);
  EXPECT_EQ(Cell(0x405FFF), 0xFF);
  EXPECT_EQ(Cell(0x406000), 0);

  rig.SendFrame(0x83, Address(0x480000));
  EXPECT_EQ(rig.Reply(1), Bytes{NAK});
  rig.Flash().SetEraseFails(true);
  rig.SendFrame(0x83, Address(0x400000));
  EXPECT_EQ(rig.Reply(1), Bytes{NAK});
}

// Every board gets its ACK while the chip is still erasing and the status once
// the erase is over, kind 4 (its second RAM window set up) included.
TEST(MonitorErase, AnswersBeforeTheEraseThenGivesTheStatus) {
  struct Case {
    bool kind4;
    bool fails;
    uint8_t status;
  } cases[] = {{false, false, ACK}, {false, true, NAK}, {true, false, ACK}, {true, true, NAK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind4 ? "kind 4" : "other kinds") + (c.fails ? ", erase fails" : ""));
    MonitorRig rig(DefaultBuild());
    if (c.kind4) rig.SetRegister32(0xFFF054, 0x00490013);
    rig.Start();
    rig.FlashCells()[0] = 0;
    rig.FlashCells().back() = 0;
    rig.Flash().SetEraseFails(c.fails);
    rig.SendFrame(0x8F, {});
    // Reply runs on a little past the first byte: long enough for a status
    // sent straight behind it, far too short for the erase.
    const Bytes first = rig.Reply(1);
    EXPECT_TRUE(rig.Flash().Busy()) << "the first answer came after the erase";
    EXPECT_EQ(first, Bytes{ACK});
    EXPECT_EQ(rig.Reply(1), Bytes{c.status});
    EXPECT_EQ(rig.FlashCells()[0], c.fails ? 0x00 : 0xFF);
    EXPECT_EQ(rig.FlashCells().back(), c.fails ? 0x00 : 0xFF);
    rig.Send({0x05, 0x0A, 0x14, 0x28});
    EXPECT_EQ(rig.Reply(1), Bytes{ACK});
    EXPECT_EQ(rig.Fault(), "");
  }
}

TEST_F(Monitor, ChangesRateAfterAcknowledgingAtTheOldOne) {
  rig.SendFrame(0x86, {0x0C});
  EXPECT_EQ(rig.Reply(1), Bytes{ACK});
  EXPECT_EQ(rig.Sent().back().baud, 9600u);
  // 0xC is 38400 only in rate set 1; the firmware left set 2 (19200) selected.
  EXPECT_EQ(rig.Duart().Format(0).baud, 38400u);
  EXPECT_EQ(rig.Duart().TransmitFormat(0).baud, 38400u);
  EXPECT_EQ(rig.Duart().Format(0).parity, sim::Parity::None);
  ExpectListening();
  EXPECT_EQ(rig.Sent().back().baud, 38400u);
}

TEST_F(Monitor, DropsTheNulOfABreak) {
  rig.SendBreak();
  rig.Send({0x02});
  rig.SendBreak();  // inside the frame: dropped, the frame goes on
  rig.Send({0x00, 0x88, 0x00, 0x88, 0x03});
  EXPECT_EQ(rig.RunFor(), Bytes{});
  ExpectListening();
}

// Each build with its own addresses: its vector table, its stack, the end of
// its kind's flash.
class EveryBuild : public testing::TestWithParam<BuildInfo> {};

TEST_P(EveryBuild, RunsAtItsAddressesAndProgramsUpToItsFlashEnd) {
  const BuildInfo& b = GetParam();
  MonitorRig rig(b);
  rig.Start();
  ASSERT_EQ(rig.Fault(), "");
  EXPECT_EQ(rig.Cpu().Vbr(), b.vectors);
  EXPECT_LT(rig.Cpu().A(7), b.stack);
  EXPECT_GT(rig.Cpu().A(7), b.stack - 0x400);
  rig.Send({0x05, 0x0A, 0x14, 0x28});
  EXPECT_EQ(rig.Reply(1), Bytes{ACK});
  rig.SendFrame(0x84, Join(Address(b.flashEnd - 2), {0x12, 0x34}));
  EXPECT_EQ(rig.Reply(1), Bytes{ACK});
  EXPECT_EQ(rig.FlashCells()[b.flashEnd - 2 - kFlash], 0x12);
  rig.SendFrame(0x84, Join(Address(b.flashEnd), {0x12, 0x34}));
  EXPECT_EQ(rig.Reply(1), Bytes{NAK});
  EXPECT_EQ(rig.Fault(), "");
}

// 8B: the offers (sector erase, checksum, a fast stage) and the free RAM the
// build leaves alone, where the loader puts the stage.
TEST_P(EveryBuild, AnswersWhatItOffersAndItsFreeRam) {
  const BuildInfo& b = GetParam();
  const std::map<std::string, std::pair<uint32_t, uint32_t>> free{
      {"default", {0x4A0400, 64512}}, {"kind1", {0x4A0400, 64512}},
      {"kind5", {0x518000, 32768}},   {"kind8", {0x610400, 64512}}};
  const auto [first, size] = free.at(b.build);
  MonitorRig rig(b);
  rig.Start();
  rig.SendFrame(0x8B, {});
  const Bytes payload = Join(Join({0x01, 0x07}, Address(first)), Address(size));
  uint8_t sum = 0x92 + 10;
  for (uint8_t v : payload) sum += v;
  EXPECT_EQ(rig.Reply(16), Join(Join({0x02, 0x00, 0x92, 0x0A}, payload), {sum, 0x03}));
  // None of the build's own bytes lies in the RAM it gives away.
  for (const auto& entry : ReadBuild(b.build))
    EXPECT_TRUE(entry.first < first || entry.first >= first + size) << std::hex << entry.first;
  rig.Send({0x05, 0x0A, 0x14, 0x28});
  EXPECT_EQ(rig.Reply(1), Bytes{ACK});
  EXPECT_EQ(rig.Fault(), "");
}

INSTANTIATE_TEST_SUITE_P(Builds, EveryBuild, testing::ValuesIn(AllBuilds()),
                         [](const auto& info) { return info.param.build; });

}  // namespace
}  // namespace vadra::monitor_test
