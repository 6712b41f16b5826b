// The DUART model driven register by register in simulated time.
#include <gtest/gtest.h>

#include <vector>

#include "vadra/hw/mc68681.h"
#include "vadra/sim/virtual_line.h"

namespace vadra::sim {
namespace {

// Register offsets on the bus: register n at 2n + 1.
constexpr uint32_t R(int n) { return static_cast<uint32_t>(2 * n + 1); }
constexpr uint32_t kMrA = R(0), kSrA = R(1), kCsrA = R(1), kCrA = R(2), kRhrA = R(3), kThrA = R(3);
constexpr uint32_t kAcr = R(4), kIsr = R(5), kImr = R(5), kCtur = R(6), kCtlr = R(7), kIvr = R(12);

// The board's end of a line as far as the DUART uses it.
class CapturePort : public BoardPort {
 public:
  void SetFormat(const UartFormat& f) override { formats.push_back(f); }
  UartFormat Format() const override { return formats.empty() ? UartFormat{} : formats.back(); }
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
    time.cycles += time.FromMicros(static_cast<uint64_t>(us));
    duart.Advance();
  }
  uint8_t Sr() { return duart.Read8(kSrA); }
  void Arrive(uint8_t v, bool fe = false, bool pe = false) {
    duart.Receive(0, Received{Received::Kind::Character, v, fe, pe});
  }

  static constexpr double kChar9600Us = 10 * 1e6 / 9600;  // 1041.7 µs
  SimTime time;
  Mc68681 duart{time, 4};
  CapturePort port;
};

TEST_F(Duart, ClockSelectAndModeRegistersAreWhatTheLineSees) {
  struct Case {
    uint8_t acr, csr, ctur, ctlr, mr1, mr2;
    UartFormat line;
  };
  const Case cases[] = {
      {0x00, 0xBB, 0, 0, 0x13, 0x07, {9600, Parity::None, 8, 1}},
      {0x00, 0xCC, 0, 0, 0x13, 0x07, {38400, Parity::None, 8, 1}},
      {0x80, 0xCC, 0, 0, 0x13, 0x07, {19200, Parity::None, 8, 1}},   // set 2
      {0x80, 0xBB, 0, 0, 0x04, 0x07, {9600, Parity::Odd, 5, 1}},
      {0x00, 0xBB, 0, 0, 0x02, 0x0F, {9600, Parity::Even, 7, 2}},
      {0x00, 0xBB, 0, 0, 0x0F, 0x07, {9600, Parity::Mark, 8, 1}},    // forced parity high
      {0x60, 0xDD, 0, 1, 0x13, 0x07, {115200, Parity::None, 8, 1}},  // timer, X1, preload 1
      {0x60, 0xDD, 0, 2, 0x13, 0x07, {57600, Parity::None, 8, 1}},
      {0x00, 0xDD, 0, 1, 0x13, 0x07, {0, Parity::None, 8, 1}},       // counter mode: no square wave
      {0x00, 0xEE, 0, 0, 0x13, 0x07, {0, Parity::None, 8, 1}},       // IP3/IP4 clocks: not connected
      {0x00, 0xFF, 0, 0, 0x13, 0x07, {0, Parity::None, 8, 1}},
  };
  duart.Attach(0, &port);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ACR " << int(c.acr) << " CSR " << int(c.csr) << " MR1 " << int(c.mr1));
    duart.Write8(kCrA, 0x10);
    duart.Write8(kMrA, c.mr1);
    duart.Write8(kMrA, c.mr2);
    duart.Write8(kCtur, c.ctur);
    duart.Write8(kCtlr, c.ctlr);
    duart.Write8(kAcr, c.acr);
    duart.Write8(kCsrA, c.csr);
    EXPECT_EQ(port.Format(), c.line);
    EXPECT_EQ(duart.Format(0), c.line);
  }
}

TEST_F(Duart, ModeRegisterPointerMovesToMr2AndIsResetByCommand) {
  duart.Write8(kCrA, 0x10);
  duart.Write8(kMrA, 0x13);
  duart.Write8(kMrA, 0x0F);
  duart.Write8(kMrA, 0x07);  // still MR2
  duart.Write8(kCrA, 0x10);
  EXPECT_EQ(duart.Read8(kMrA), 0x13);
  EXPECT_EQ(duart.Read8(kMrA), 0x07);
  EXPECT_EQ(duart.Read8(kMrA), 0x07);
  EXPECT_EQ(duart.Read8(kMrA - 1), 0xFF) << "even bytes are not driven";
}

TEST_F(Duart, FifoHoldsThreeThenTheShiftRegisterThenOverruns) {
  SetUp9600();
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
  EXPECT_EQ(got, "1235") << "the character held in the shift register is the one lost";
  EXPECT_TRUE(Sr() & Mc68681::kOverrun) << "overrun stays until the error status is reset";
  duart.Write8(kCrA, 0x40);
  EXPECT_EQ(Sr() & Mc68681::kOverrun, 0);
}

TEST_F(Duart, DisabledOrResetReceiverTakesNothing) {
  SetUp9600();
  duart.Write8(kCrA, 0x02);  // disable
  Arrive('x');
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
  EXPECT_EQ(Sr() & 0xE0, Mc68681::kFramingError);
  duart.Read8(kRhrA);
  EXPECT_EQ(Sr() & 0xE0, Mc68681::kParityError);
  duart.Read8(kRhrA);
  EXPECT_EQ(Sr() & 0xE0, 0);

  duart.Write8(kCrA, 0x10);
  duart.Write8(kMrA, 0x33);  // block error mode
  duart.Read8(kRhrA);
  duart.Write8(kCrA, 0x40);
  Arrive('d', true);
  Arrive('e');
  Pass(kChar9600Us * 3);
  duart.Read8(kRhrA);
  duart.Read8(kRhrA);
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
  ASSERT_EQ(port.sent.size(), 1u) << "A goes on the line, B waits in the holding register";
  EXPECT_EQ(Sr() & (Mc68681::kTxRdy | Mc68681::kTxEmt), 0);
  Pass(kChar9600Us + 1);
  ASSERT_EQ(port.sent.size(), 2u);
  EXPECT_EQ(port.sent[1].value, 'B');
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
  EXPECT_EQ(duart.Read8(kIsr) & 0x04, 0x04);
  EXPECT_EQ(duart.InterruptLevel(), 4);
  EXPECT_EQ(duart.AcknowledgeInterrupt(), 0x40);
  duart.Write8(kCrA, 0x50);  // reset break-change interrupt
  EXPECT_EQ(duart.InterruptLevel(), 0);
  Arrive('k');  // the line marks again: the break has ended
  Pass(kChar9600Us * 2);
  EXPECT_EQ(duart.InterruptLevel(), 4);
  EXPECT_EQ(Sr() & Mc68681::kReceivedBreak, 0) << "the new character carries no break";
}

TEST_F(Duart, ReceiverInterruptFollowsRxRdyOrFifoFullAsMr1Selects) {
  SetUp9600();
  duart.Write8(kImr, 0x02);
  Arrive('1');
  Pass(1);
  EXPECT_EQ(duart.InterruptLevel(), 4);
  duart.Read8(kRhrA);
  EXPECT_EQ(duart.InterruptLevel(), 0);
  duart.Write8(kCrA, 0x10);
  duart.Write8(kMrA, 0x53);  // interrupt on FFULL
  for (uint8_t v : {'1', '2'}) Arrive(v);
  Pass(kChar9600Us * 2);
  EXPECT_EQ(duart.InterruptLevel(), 0);
  Arrive('3');
  Pass(kChar9600Us * 2);
  EXPECT_EQ(duart.InterruptLevel(), 4);
}

TEST_F(Duart, TimerModeSetsCounterReadyEachPeriodUntilStopped) {
  duart.Write8(kCtur, 0);
  duart.Write8(kCtlr, 0x90);  // 144 X1 clocks: a 78.125 µs square wave
  duart.Write8(kAcr, 0x60);
  duart.Write8(kImr, 0x08);
  Pass(70);
  EXPECT_EQ(duart.InterruptLevel(), 0);
  Pass(10);
  EXPECT_EQ(duart.InterruptLevel(), 4);
  duart.Read8(R(15));  // stop counter command clears it
  EXPECT_EQ(duart.InterruptLevel(), 0);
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
  EXPECT_FALSE(line.loader().Receive(rx, std::chrono::microseconds(0)));
  Pass(kChar9600Us + 1);
  ASSERT_TRUE(line.loader().Receive(rx, std::chrono::microseconds(0)));
  EXPECT_EQ(rx.kind, Received::Kind::Break);
  duart.Write8(kCrA, 0x70);
  duart.Write8(kThrA, 'R');
  ASSERT_TRUE(line.loader().Receive(rx, std::chrono::microseconds(0)));
  EXPECT_EQ(rx.value, 'R');
}

}  // namespace
}  // namespace vadra::sim
