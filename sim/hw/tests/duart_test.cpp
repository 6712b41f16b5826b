// The DUART model driven register by register in simulated time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "vadra/hw/mc68681.h"
#include "vadra/sim/virtual_line.h"

namespace vadra::sim {
namespace {

// Register offsets on the bus: register n at 2n + 1.
constexpr uint32_t R(int n) { return static_cast<uint32_t>(2 * n + 1); }
// Status and clock select share one offset, as do the receive and transmit holding registers: a
// read reaches the first of the pair, a write the second.
constexpr uint32_t kMrA = R(0), kSrA = R(1), kCsrA = R(1), kCrA = R(2), kRhrA = R(3), kThrA = R(3);
// Offset R(5) works the same way: reading gives the interrupt status, writing sets the mask.
constexpr uint32_t kAcr = R(4), kIsr = R(5), kImr = R(5), kCtur = R(6), kCtlr = R(7), kIvr = R(12);

// The board's end of a line as far as the DUART uses it.
class CapturePort : public BoardPort {
 public:
  void SetFormat(const UartFormat& f) override { formats.push_back(f); }
  UartFormat Format() const override { return formats.empty() ? UartFormat{} : formats.back(); }
  // The format is stored with the byte as it is sent, so a format set afterwards does not change
  // what a case sees for that character.
  void Send(const uint8_t* d, size_t n) override {
    for (size_t i = 0; i < n; ++i) sent.push_back({d[i], Format()});
  }
  bool Receive(Received&, std::chrono::microseconds) override { return false; }
  void PurgeInput() override {}
  bool Lenient() const override { return false; }

  struct Sent {
    uint8_t value;
    UartFormat format;
  };
  std::vector<UartFormat> formats;
  std::vector<Sent> sent;
};

using Writes = std::vector<std::pair<uint32_t, uint8_t>>;

// Writes go out strictly in list order. That matters for the mode registers, where the first write
// after a pointer reset goes to MR1 and the next to MR2.
void Write(Mc68681& duart, const Writes& writes) {
  for (const auto& [offset, value] : writes) duart.Write8(offset, value);
}

// 8 data bits, no parity, 1 stop bit, receiver and transmitter enabled; the
// rate is left to the case.
const Writes k8N1 = {{kCrA, 0x10}, {kMrA, 0x13}, {kMrA, 0x07}, {kCrA, 0x05}};

// Steps simulated time one cycle at a time until `done` holds: the cycles
// that took, or kNever when it does not hold within `limit`.
template <typename Done>
uint64_t CyclesUntil(SimTime& time, Mc68681& duart, Done done, uint64_t limit) {
  // The condition is tested before time moves, so 0 means it held already. When it never holds,
  // time has gone on by limit + 1 cycles.
  for (uint64_t n = 0; n <= limit; ++n) {
    if (done()) return n;
    ++time.cycles;
    duart.Advance();
  }
  return kNever;
}

struct Duart : ::testing::Test {
  // 9600 8N1, receiver and transmitter enabled: what a monitor sets up.
  void SetUp9600() {
    duart.Write8(kCrA, 0x10);  // MR pointer to MR1
    duart.Write8(kMrA, 0x13);  // no parity, 8 bits
    duart.Write8(kMrA, 0x07);  // 1 stop bit
    duart.Write8(kAcr, 0x00);  // rate set 1
    duart.Write8(kCsrA, 0xBB);
    duart.Write8(kCrA, 0x05);
  }
  void Pass(double us) {
    // The fraction of a microsecond is dropped: 1041.7 becomes 1041, just short of a character at
    // 9600. Cases that need a whole character to be over therefore pass kChar9600Us + 1.
    time.cycles += time.FromMicros(static_cast<uint64_t>(us));
    duart.Advance();
  }
  uint8_t Sr() { return duart.Read8(kSrA); }
  void Arrive(uint8_t v, bool fe = false, bool pe = false) {
    duart.Receive(0, Received{Received::Kind::Character, v, fe, pe});
  }

  static constexpr double kChar9600Us = 10 * 1e6 / 9600;  // 1041.7 µs
  // The clock has to be declared ahead of the DUART, whose initializer uses it: members are built
  // in the order they are declared.
  SimTime time;
  Mc68681 duart{time, 4};
  CapturePort port;
};

TEST_F(Duart, ClockSelectAndModeRegistersAreWhatTheLineSees) {
  struct Case {
    uint8_t acr, csr, ctur, ctlr, mr1, mr2;
    UartFormat line;
  };
  // The high half of CSR clocks the receiver, the low half the transmitter. In the timer row,
  // X1/16 is 230400 Hz; a preload of 2 divides that by 2 x 2 to 57600 Hz, and 16 clocks to the bit
  // leave 3600 baud.
  const Case cases[] = {
      {0x00, 0xBB, 0, 0, 0x13, 0x07, {9600, Parity::None, 8, 1}},
      {0x00, 0xCC, 0, 0, 0x13, 0x07, {38400, Parity::None, 8, 1}},
      {0x80, 0xCC, 0, 0, 0x13, 0x07, {19200, Parity::None, 8, 1}},   // set 2
      {0x80, 0xBB, 0, 0, 0x04, 0x07, {9600, Parity::Odd, 5, 1}},
      {0x00, 0xBB, 0, 0, 0x02, 0x0F, {9600, Parity::Even, 7, 2}},
      {0x00, 0xBB, 0, 0, 0x0F, 0x07, {9600, Parity::Mark, 8, 1}},    // forced parity high
      {0x70, 0xDD, 0, 2, 0x13, 0x07, {3600, Parity::None, 8, 1}},    // timer, X1/16, preload 2
      {0x00, 0xDD, 0, 2, 0x13, 0x07, {0, Parity::None, 8, 1}},       // counter mode: no square wave
      {0x00, 0xEE, 0, 0, 0x13, 0x07, {0, Parity::None, 8, 1}},       // IP3/IP4 clocks: not connected
      {0x00, 0xFF, 0, 0, 0x13, 0x07, {0, Parity::None, 8, 1}},
  };
  duart.Attach(0, &port);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ACR " << int(c.acr) << " CSR " << int(c.csr) << " MR1 " << int(c.mr1));
    // The row before left the pointer at MR2; without this reset, mr1 would be written there too.
    duart.Write8(kCrA, 0x10);
    duart.Write8(kMrA, c.mr1);
    duart.Write8(kMrA, c.mr2);
    duart.Write8(kCtur, c.ctur);
    duart.Write8(kCtlr, c.ctlr);
    duart.Write8(kAcr, c.acr);
    duart.Write8(kCsrA, c.csr);
    // The first check is on what was pushed to the line, the second on what the DUART itself
    // reports; the two must agree after the last write.
    EXPECT_EQ(port.Format(), c.line);
    EXPECT_EQ(duart.Format(0), c.line);
  }
}

TEST(DuartTimer, ClocksTheChannelOnlyFromAPreloadOfTwo) {
  struct Case {
    uint16_t preload;
    uint32_t rate;  // 0: no clock
  };
  // With X1 at 3.6864 MHz the rate is 3686400 / (2 x preload x 16), or 115200 / preload: 2 gives
  // 57600, 3 gives 38400 and 12 gives 9600. A preload of 1 would come to 115200 by that sum, but
  // has to give no clock.
  const Case cases[] = {{0, 0}, {1, 0}, {2, 57600}, {3, 38400}, {0x0C, 9600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "preload " << c.preload);
    SimTime time;
    Mc68681 duart{time, 4};
    CapturePort port;
    duart.Attach(0, &port);
    Write(duart, k8N1);
    Write(duart, {{kCtur, static_cast<uint8_t>(c.preload >> 8)},
                  {kCtlr, static_cast<uint8_t>(c.preload)},
                  {kAcr, 0x60},  // timer mode, X1
                  {kCsrA, 0xDD}});
    EXPECT_EQ(port.Format().baud, c.rate);
    EXPECT_EQ(duart.Format(0).baud, c.rate);
    EXPECT_EQ(duart.TransmitFormat(0).baud, c.rate);

    const uint64_t limit = 2 * 10 * time.hz / 9600;  // two characters at the slowest rate here
    duart.Write8(kThrA, 'T');
    // TxEMT comes back once the character has left the shift register, so the cycles counted from
    // the write to THR are its time on the line.
    const uint64_t sent = CyclesUntil(time, duart, [&] { return duart.Read8(kSrA) & Mc68681::kTxEmt; }, limit);
    // Two characters are handed over at the same instant: the first should be in at once, the
    // second has to wait for its character time.
    duart.Receive(0, Received{Received::Kind::Character, 'a'});
    duart.Receive(0, Received{Received::Kind::Character, 'b'});
    const bool firstIn = duart.Read8(kSrA) & Mc68681::kRxRdy;
    // Empties the FIFO, so that RxRDY can come back only with the second character.
    duart.Read8(kRhrA);
    const uint64_t second = CyclesUntil(time, duart, [&] { return duart.Read8(kSrA) & Mc68681::kRxRdy; }, limit);

    if (c.rate == 0) {
      EXPECT_TRUE(port.sent.empty());
      EXPECT_EQ(sent, kNever) << "the character waits in the shift register for a clock";
      EXPECT_FALSE(firstIn);
      EXPECT_EQ(second, kNever);
      // The checks below use the first character sent and divide by the rate, and neither exists
      // without a clock.
      continue;
    }
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(port.sent[0].format.baud, c.rate);
    const double characterUs = 10 * 1e6 / c.rate;  // 57600: 173.6 µs
    // Time moves in steps of one cycle, so the measured length may be off by that much.
    EXPECT_NEAR(time.Micros(sent), characterUs, time.Micros(1));
    EXPECT_TRUE(firstIn);
    EXPECT_NEAR(time.Micros(second), characterUs, time.Micros(1)) << "the second character one character time later";
  }
}

TEST(DuartTimer, RateIsRightWhateverOrderTheRegistersAreWrittenIn) {
  const UartFormat k57600{57600, Parity::None, 8, 1}, k38400{38400, Parity::None, 8, 1};
  Writes toTimer = {{kCtur, 0}, {kCtlr, 2}, {kAcr, 0x60}, {kCsrA, 0xDD}};
  // next_permutation stops after the last order in sequence, so the list must start sorted to go
  // through all 24. The four offsets differ, so no two orders are alike.
  std::sort(toTimer.begin(), toTimer.end());
  do {
    for (bool csrFirstBack : {false, true}) {
      testing::Message order;
      // The shift turns a bus offset back into its register number: ACR at 9 shows as R4.
      for (const auto& w : toTimer) order << " R" << (w.first >> 1);
      SCOPED_TRACE(order << (csrFirstBack ? ", back CSR first" : ", back ACR first"));
      SimTime time;
      Mc68681 duart{time, 4};
      CapturePort port;
      duart.Attach(0, &port);
      Write(duart, k8N1);
      // 38400 on the baud-rate generator, with some other preload left behind.
      Write(duart, {{kCtur, 0x01}, {kCtlr, 0x0C}, {kAcr, 0x00}, {kCsrA, 0xCC}});
      ASSERT_EQ(port.Format(), k38400);

      // The old preload is 0x010C, so the two halves pass through 0x000C or 0x0102 on the way to
      // 2, depending on which is written first. Neither those nor a half-made switch of ACR and
      // CSR may leave a trace in the final rate.
      Write(duart, toTimer);
      EXPECT_EQ(port.Format(), k57600);
      duart.Write8(kCtlr, 1);  // below the least preload while running from the timer
      EXPECT_EQ(port.Format().baud, 0u);
      duart.Write8(kCtlr, 2);
      EXPECT_EQ(port.Format(), k57600);

      const Writes back = {{kAcr, 0x00}, {kCsrA, 0xCC}};
      // Going back is tried both ways round, since for one write either the timer is still
      // selected with ACR already changed, or CSR has left it while ACR still asks for timer mode.
      Write(duart, csrFirstBack ? Writes{back[1], back[0]} : back);
      EXPECT_EQ(port.Format(), k38400);
      EXPECT_EQ(duart.TransmitFormat(0), k38400);
    }
  } while (std::next_permutation(toTimer.begin(), toTimer.end()));
}

TEST(DuartTimer, PreloadBelowTwoGivesNoCounterReady) {
  for (uint8_t preload : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "preload " << int(preload));
    SimTime time;
    Mc68681 duart{time, 4};
    // Bit 3 of the mask lets counter ready through, so the interrupt level shows whether the timer
    // has run out.
    duart.Write8(kImr, 0x08);
    duart.Write8(kAcr, 0x60);
    duart.Write8(kCtur, 0);
    duart.Write8(kCtlr, preload);
    time.cycles += time.FromMillis(1);
    EXPECT_EQ(duart.InterruptLevel(), 0);
    duart.Write8(kCtlr, 2);  // a usable preload starts the square wave
    // A preload of 2 makes a period of 4 X1 clocks, about 1.1 µs, so 2 µs is enough for the first
    // counter ready.
    time.cycles += time.FromMicros(2);
    duart.Advance();
    EXPECT_EQ(duart.InterruptLevel(), 4);
  }
}

TEST_F(Duart, ModeRegisterPointerMovesToMr2AndIsResetByCommand) {
  duart.Write8(kCrA, 0x10);
  duart.Write8(kMrA, 0x13);
  duart.Write8(kMrA, 0x0F);
  duart.Write8(kMrA, 0x07);  // still MR2
  duart.Write8(kCrA, 0x10);
  // Reads move the pointer as writes do: the first gives MR1, the later ones MR2. The 0x07 read
  // there shows that the third write replaced 0x0F and did not go back to MR1.
  EXPECT_EQ(duart.Read8(kMrA), 0x13);
  EXPECT_EQ(duart.Read8(kMrA), 0x07);
  EXPECT_EQ(duart.Read8(kMrA), 0x07);
  EXPECT_EQ(duart.Read8(kMrA - 1), 0xFF) << "even bytes are not driven";
}

TEST_F(Duart, FifoHoldsThreeThenTheShiftRegisterThenOverruns) {
  SetUp9600();
  // All five are handed over at time 0, and the model brings them in one character time apart: at
  // 0, 1042, 2083, 3125 and 4167 µs. The checks below fall at about 1562, 2603, 3644 and 4685 µs,
  // in the gaps between, so rounding cannot change their result.
  for (uint8_t v : {'1', '2', '3', '4', '5'}) Arrive(v);  // an unpaced burst
  EXPECT_EQ(Sr() & Mc68681::kRxRdy, 1) << "the first character is in at once";
  Pass(kChar9600Us * 1.5);
  EXPECT_EQ(Sr() & (Mc68681::kFFull | Mc68681::kOverrun), 0) << "the second only one character time later";
  Pass(kChar9600Us);
  EXPECT_EQ(Sr() & (Mc68681::kFFull | Mc68681::kOverrun), Mc68681::kFFull);
  Pass(kChar9600Us);
  EXPECT_EQ(Sr() & Mc68681::kOverrun, 0) << "the fourth waits in the shift register";
  Pass(kChar9600Us);
  EXPECT_EQ(Sr() & Mc68681::kOverrun, Mc68681::kOverrun);
  std::string got;
  while (Sr() & Mc68681::kRxRdy) got += static_cast<char>(duart.Read8(kRhrA));
  // Each read frees a place and lets the shift register's character move up. By then 5 has taken
  // the place of 4 there, so 5 follows 3.
  EXPECT_EQ(got, "1235") << "the character held in the shift register is the one lost";
  EXPECT_EQ(duart.Overruns(0), 1u);
  EXPECT_TRUE(Sr() & Mc68681::kOverrun) << "overrun stays until the error status is reset";
  duart.Write8(kCrA, 0x40);
  EXPECT_EQ(Sr() & Mc68681::kOverrun, 0);
  EXPECT_EQ(duart.Overruns(0), 1u) << "the count outlives the status bit";
}

TEST_F(Duart, OverrunCountsEveryLostCharacterUntilReset) {
  SetUp9600();
  for (char v : std::string("abcdefgh")) Arrive(static_cast<uint8_t>(v));
  // Three characters stay in the FIFO and one in the shift register; the other four each push out
  // the one waiting there.
  Pass(kChar9600Us * 8);
  EXPECT_EQ(duart.Overruns(0), 4u) << "8 arrived, 4 kept";
  duart.Write8(kCrA, 0x40);  // reset error status
  duart.Write8(kCrA, 0x20);  // reset receiver
  // The receiver reset also disables it, so it must be enabled before the next burst. The FIFO
  // starts empty again, so five more characters lose just one: 4 + 1 = 5.
  duart.Write8(kCrA, 0x01);
  for (char v : std::string("12345")) Arrive(static_cast<uint8_t>(v));
  Pass(kChar9600Us * 5);
  EXPECT_EQ(duart.Overruns(0), 5u) << "neither command clears the count";
  EXPECT_EQ(duart.Overruns(1), 0u);
  duart.Reset();
  EXPECT_EQ(duart.Overruns(0), 0u);
}

TEST_F(Duart, DisabledOrResetReceiverTakesNothing) {
  SetUp9600();
  duart.Write8(kCrA, 0x02);  // disable
  Arrive('x');
  // A whole character time goes by, so a clear RxRDY means the character was refused and not that
  // it is still on its way.
  Pass(kChar9600Us);
  EXPECT_EQ(Sr() & Mc68681::kRxRdy, 0);
  duart.Write8(kCrA, 0x01);
  Arrive('y');
  Pass(kChar9600Us);
  EXPECT_TRUE(Sr() & Mc68681::kRxRdy);
  duart.Write8(kCrA, 0x20);  // reset receiver: flushed and disabled
  EXPECT_EQ(Sr() & Mc68681::kRxRdy, 0);
}

TEST_F(Duart, ErrorBitsFollowTheTopCharacterOrAccumulateInBlockMode) {
  SetUp9600();
  Arrive('a', /*fe=*/true);
  Arrive('b', false, /*pe=*/true);
  Arrive('c');
  Pass(kChar9600Us * 3);
  // The mask 0xE0 takes in received break, framing and parity error, and leaves out overrun, which
  // does not belong to a single character. Here the bits are those of a; reading it brings up b's
  // parity error, and reading b brings up c, which has none.
  EXPECT_EQ(Sr() & 0xE0, Mc68681::kFramingError);
  duart.Read8(kRhrA);
  EXPECT_EQ(Sr() & 0xE0, Mc68681::kParityError);
  duart.Read8(kRhrA);
  EXPECT_EQ(Sr() & 0xE0, 0);

  duart.Write8(kCrA, 0x10);
  duart.Write8(kMrA, 0x33);  // block error mode
  // c is still in the FIFO from the first half. It is read and the status cleared, so that what
  // follows comes from d and e alone.
  duart.Read8(kRhrA);
  duart.Write8(kCrA, 0x40);
  Arrive('d', true);
  Arrive('e');
  Pass(kChar9600Us * 3);
  duart.Read8(kRhrA);
  duart.Read8(kRhrA);
  // d had the framing error and e had none. With both read, the bit can only be there because
  // block mode collects errors until the reset command.
  EXPECT_EQ(Sr() & 0xE0, Mc68681::kFramingError) << "kept after the character was read";
  duart.Write8(kCrA, 0x40);
  EXPECT_EQ(Sr() & 0xE0, 0);
}

TEST_F(Duart, TransmitterHoldsOneCharacterWhileShiftingAnother) {
  SetUp9600();
  duart.Attach(0, &port);
  EXPECT_EQ(Sr() & (Mc68681::kTxRdy | Mc68681::kTxEmt), Mc68681::kTxRdy | Mc68681::kTxEmt);
  duart.Write8(kThrA, 'A');
  duart.Write8(kThrA, 'B');
  // An idle transmitter passes the character straight to the shift register, and the port is given
  // it at the start of its time on the line, not at the end.
  ASSERT_EQ(port.sent.size(), 1u) << "A goes on the line, B waits in the holding register";
  EXPECT_EQ(Sr() & (Mc68681::kTxRdy | Mc68681::kTxEmt), 0);
  Pass(kChar9600Us + 1);
  ASSERT_EQ(port.sent.size(), 2u);
  EXPECT_EQ(port.sent[1].value, 'B');
  // B has moved to the shift register: the holding register is free again, so TxRDY is set, but
  // the line is still busy, so TxEMT is not.
  EXPECT_EQ(Sr() & (Mc68681::kTxRdy | Mc68681::kTxEmt), Mc68681::kTxRdy);
  Pass(kChar9600Us + 1);
  EXPECT_TRUE(Sr() & Mc68681::kTxEmt);

  duart.Write8(kCrA, 0x08);  // disabled: no status, writes ignored
  EXPECT_EQ(Sr() & (Mc68681::kTxRdy | Mc68681::kTxEmt), 0);
  duart.Write8(kThrA, 'C');
  EXPECT_EQ(port.sent.size(), 2u);
}

TEST_F(Duart, TransmitterAtAnotherRateSendsInItsOwnFormat) {
  SetUp9600();
  duart.Attach(0, &port);
  duart.Write8(kCsrA, 0xBC);  // receive 9600, transmit 38400
  duart.Write8(kThrA, 'z');
  ASSERT_EQ(port.sent.size(), 1u);
  // A port has one format at a time, so the DUART has to set the transmitter's for the send and
  // then put the receiver's back. The format stored with the character shows the first step, the
  // port's present format the second.
  EXPECT_EQ(port.sent[0].format.baud, 38400u);
  EXPECT_EQ(port.Format().baud, 9600u) << "the line end listens at the receiver's rate again";
}

TEST_F(Duart, ReceivedBreakIsAZeroWithRbAndADeltaBreakInterrupt) {
  SetUp9600();
  duart.Write8(kIvr, 0x40);
  duart.Write8(kImr, 0x04);  // delta break A
  duart.Receive(0, Received{Received::Kind::Break});
  Pass(1);
  EXPECT_EQ(Sr() & (Mc68681::kRxRdy | Mc68681::kReceivedBreak), Mc68681::kRxRdy | Mc68681::kReceivedBreak);
  EXPECT_EQ(duart.Read8(kRhrA), 0x00);
  // Reading the zero takes the break out of the FIFO but leaves the delta break bit in ISR; that
  // one goes with command 0x50.
  EXPECT_EQ(duart.Read8(kIsr) & 0x04, 0x04);
  EXPECT_EQ(duart.InterruptLevel(), 4);
  EXPECT_EQ(duart.AcknowledgeInterrupt(), 0x40);
  duart.Write8(kCrA, 0x50);  // reset break-change interrupt
  EXPECT_EQ(duart.InterruptLevel(), 0);
  // A break changes state twice, at its start and at its end, and both raise the interrupt. An
  // ordinary character is what tells the model that the break is over.
  Arrive('k');  // the line marks again: the break has ended
  Pass(kChar9600Us * 2);
  EXPECT_EQ(duart.InterruptLevel(), 4);
  EXPECT_EQ(Sr() & Mc68681::kReceivedBreak, 0) << "the new character carries no break";
}

TEST(DuartReceiveInterrupt, FollowsRxRdyOrFifoFullAsMr1SelectsAndAnswersWithTheIvr) {
  struct Case {
    const char* name;
    uint8_t mr1, imr;
    int arrive, read;
    bool isr;   // ISR bit 1, whatever the mask
    int level;  // the interrupt request
  };
  // Bit 6 of MR1 makes the difference between 0x13 and 0x53: clear, ISR bit 1 follows RxRDY; set,
  // it follows FIFO full. In the last row the read frees one place, the fourth character moves in
  // from the shift register and the FIFO is full again.
  const Case cases[] = {
      {"RxRDY: nothing in", 0x13, 0x02, 0, 0, false, 0},
      {"RxRDY: one in", 0x13, 0x02, 1, 0, true, 4},
      {"RxRDY: one of two read", 0x13, 0x02, 2, 1, true, 4},
      {"RxRDY: FIFO emptied", 0x13, 0x02, 2, 2, false, 0},
      {"RxRDY: masked", 0x13, 0x00, 1, 0, true, 0},
      {"RxRDY: only channel B's bit set", 0x13, 0x20, 1, 0, true, 0},
      {"FFULL: two in", 0x53, 0x02, 2, 0, false, 0},
      {"FFULL: three in", 0x53, 0x02, 3, 0, true, 4},
      {"FFULL: one of three read", 0x53, 0x02, 3, 1, false, 0},
      {"FFULL: the waiting fourth fills it again", 0x53, 0x02, 4, 1, true, 4},
  };
  constexpr double kCharUs = 10 * 1e6 / 9600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimTime time;
    Mc68681 duart{time, 4};
    Write(duart, {{kCrA, 0x10}, {kMrA, c.mr1}, {kMrA, 0x07}, {kAcr, 0x00}, {kCsrA, 0xBB}, {kCrA, 0x05},
                  {kIvr, 0x47}, {kImr, c.imr}});
    for (int i = 0; i < c.arrive; ++i) duart.Receive(0, Received{Received::Kind::Character, uint8_t('0' + i)});
    // The last character is in after arrive - 1 character times, so arrive + 1 leaves room to
    // spare. Advance is not called: the register reads have to bring the device up to the new time
    // themselves.
    time.cycles += time.FromMicros(static_cast<uint64_t>(kCharUs * (c.arrive + 1)));
    for (int i = 0; i < c.read; ++i) duart.Read8(kRhrA);
    EXPECT_EQ((duart.Read8(kIsr) & 0x02) != 0, c.isr);
    EXPECT_EQ(duart.InterruptLevel(), c.level);
    if (c.level != 0) {
      EXPECT_EQ(duart.AcknowledgeInterrupt(), 0x47) << "the acknowledge answers the IVR";
    }
  }
}

TEST_F(Duart, TimerModeSetsCounterReadyEachPeriodUntilStopped) {
  duart.Write8(kCtur, 0);
  // The period is twice the preload: 2 x 144 / 3.6864 MHz = 78.125 µs. Hence no request at 70 µs
  // and one at 80.
  duart.Write8(kCtlr, 0x90);  // 144 X1 clocks: a 78.125 µs square wave
  duart.Write8(kAcr, 0x60);
  duart.Write8(kImr, 0x08);
  Pass(70);
  EXPECT_EQ(duart.InterruptLevel(), 0);
  Pass(10);
  EXPECT_EQ(duart.InterruptLevel(), 4);
  // The read itself is the command; its value does not matter.
  duart.Read8(R(15));  // stop counter command clears it
  EXPECT_EQ(duart.InterruptLevel(), 0);
  // This makes 158 µs in all. The second period ends at 156.25 µs counted from the start; had the
  // stop command restarted the timer at 80 µs, it would end just too late, at 158.125.
  Pass(78);
  EXPECT_EQ(duart.InterruptLevel(), 4) << "the timer runs on";
}

TEST_F(Duart, StartBreakHoldsTheLineSpacingOnceTheTransmitterIsEmpty) {
  VirtualLine line;
  SetUp9600();
  duart.Attach(0, &line.board());
  line.loader().SetFormat({9600, Parity::None, 8, 1});
  duart.Write8(kThrA, 'Q');
  duart.Write8(kCrA, 0x60);  // start break: after Q
  Received rx;
  ASSERT_TRUE(line.loader().Receive(rx, std::chrono::microseconds(0)));
  EXPECT_EQ(rx.value, 'Q');
  // Q is still being shifted out, so the break asked for has not yet reached the line.
  EXPECT_FALSE(line.loader().Receive(rx, std::chrono::microseconds(0)));
  Pass(kChar9600Us + 1);
  ASSERT_TRUE(line.loader().Receive(rx, std::chrono::microseconds(0)));
  EXPECT_EQ(rx.kind, Received::Kind::Break);
  // Stop break: the line has to mark again before R can be sent.
  duart.Write8(kCrA, 0x70);
  duart.Write8(kThrA, 'R');
  ASSERT_TRUE(line.loader().Receive(rx, std::chrono::microseconds(0)));
  EXPECT_EQ(rx.value, 'R');
}

}  // namespace
}  // namespace vadra::sim
