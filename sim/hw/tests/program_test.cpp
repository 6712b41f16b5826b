// The DUART and flash models driven by small 68000 programs on the
// interpreter, with the DUART's channel A on the virtual line. Time is
// simulated only: the tests run as fast as the interpreter does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "program_machine.h"

namespace vadra::sim {
namespace {

constexpr uint32_t kParam = ProgramMachine::kParam;
constexpr uint32_t kFlash = ProgramMachine::kFlash;

// GTEST_SKIP returns from the function it stands in, so this goes at the top of the test body
// itself, before a Bench tries to load a program that was not built.
#define NEED_ASSEMBLER()                                                                     \
  if (!VADRA_HAVE_M68K_AS)                                                                   \
  GTEST_SKIP() << "m68k-linux-gnu-as, -ld or -objcopy not found (Debian package "             \
                  "binutils-m68k-linux-gnu): the 68000 test programs were not built"

struct Bench : ProgramMachine {
  // The default times are short to keep the simulated runs short, yet long enough for a polling
  // program to see the part busy. The run limits in the flash tests are chosen against them.
  explicit Bench(Am29f400::Timing timing = {.wordProgramUs = 10, .sectorEraseMs = 5, .chipEraseMs = 20})
      : ProgramMachine(timing) {}

  // Hides the base Load and takes a bare program name. Loading resets the CPU but leaves the
  // parameter block alone, so a test may fill that block at any time before its first Run.
  bool Load(const std::string& name) {
    return ProgramMachine::Load(std::string(VADRA_HW_PROGRAMS) + "/" + name + ".bin");
  }

  // Runs for `us` of simulated time, handing what the line brings to the
  // DUART between slices. False (with the reason) when the program ran wild.
  ::testing::AssertionResult Run(double us, bool untilStopped = false) {
    // The fraction of a microsecond is dropped before the conversion to cycles.
    const uint64_t end = time.cycles + time.FromMicros(static_cast<uint64_t>(us));
    while (time.cycles < end) {
      // The line is not paced, so everything the loader has sent so far is handed over in one
      // pass, before the CPU gets its next slice.
      sim::Received rx;
      while (line.board().Receive(rx, std::chrono::microseconds(0))) duart.Receive(0, rx);
      // Slices of at most 2000 cycles, the last one cut to what remains. The loop relies on the
      // CPU moving the shared time on, even while it is stopped.
      const auto out = cpu.Run(std::min<uint64_t>(2000, end - time.cycles), {});
      if (out.kind == Processor::Outcome::Kind::Fault || out.kind == Processor::Outcome::Kind::BusError)
        return ::testing::AssertionFailure() << out.reason << " (pc 0x" << std::hex << out.pc << ")";
      // Tested after a slice and after the fault check, so a program that ran wild is never
      // reported as stopped.
      if (untilStopped && cpu.cpu().Status() == CpuStatus::Stopped) return ::testing::AssertionSuccess();
    }
    if (untilStopped) return ::testing::AssertionFailure() << "still running after " << us << " µs";
    return ::testing::AssertionSuccess();
  }

  // Empties the loader's inbox, so a second call returns just what came since. Breaks are skipped,
  // and characters with error flags are kept by value.
  std::string Heard() {
    std::string s;
    sim::Received rx;
    while (line.loader().Receive(rx, std::chrono::microseconds(0)))
      if (rx.kind == sim::Received::Kind::Character) s += static_cast<char>(rx.value);
    return s;
  }
};

// Ten bit times per 8N1 character: 10e6 / 9600 is about 1042 µs, and 260 µs at 38400.
double CharUs(uint32_t baud) { return 10e6 / baud; }

TEST(Program, EchoesAtTheRateItSelects) {
  NEED_ASSEMBLER();
  struct Case {
    uint8_t csr, acr;
    uint32_t baud;
  };
  // 0xCC appears twice with different ACR values: 38400 with bit 7 clear, 19200 with it set. The
  // rate is right only if the program passes on both bytes.
  for (const Case& c : {Case{0xBB, 0x00, 9600}, Case{0xCC, 0x00, 38400}, Case{0xCC, 0x80, 19200}}) {
    SCOPED_TRACE(c.baud);
    Bench b;
    ASSERT_TRUE(b.Load("echo"));
    b.ram[kParam] = c.csr;
    b.ram[kParam + 1] = c.acr;
    // The line frames characters with the receiver's settings at the moment of the send, so the
    // program must have set up the DUART before the loader sends anything.
    ASSERT_TRUE(b.Run(200));  // set-up
    EXPECT_EQ(b.duart.Format(0), (UartFormat{c.baud, Parity::None, 8, 1}));
    const std::string text = "Echo at the line's own pace.";
    b.line.loader().SetFormat({c.baud, Parity::None, 8, 1});
    b.line.loader().Send(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // The 28 characters get 31 character times. The last echo can only start once its character is
    // in, so it needs time beyond the text itself.
    ASSERT_TRUE(b.Run(CharUs(c.baud) * (text.size() + 3)));
    EXPECT_EQ(b.Heard(), text);
    EXPECT_EQ(b.Long(kParam + 4), text.size());
    EXPECT_EQ(b.ram[kParam + 12] & Mc68681::kOverrun, 0);
  }
}

TEST(Program, AnotherRateOnTheLoaderSideArrivesGarbled) {
  NEED_ASSEMBLER();
  Bench b;
  ASSERT_TRUE(b.Load("echo"));
  b.ram[kParam] = 0xBB;
  ASSERT_TRUE(b.Run(200));
  b.line.loader().SetFormat({38400, Parity::None, 8, 1});
  // 'U' (0x55) with its start and stop bits is a strict 0, 1, 0, 1 pattern. One bit at 9600 spans
  // four at 38400, so the samples fall on bits 2, 6, 10 and so on, which are all 0. The eight
  // characters become two 0x00 with framing errors.
  const std::string text = "UUUUUUUU";
  b.line.loader().Send(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  ASSERT_TRUE(b.Run(CharUs(9600) * 12));
  EXPECT_NE(b.Heard(), text);
  EXPECT_TRUE(b.ram[kParam + 12] & Mc68681::kFramingError);
}

TEST(Program, DetectsABreak) {
  NEED_ASSEMBLER();
  Bench b;
  ASSERT_TRUE(b.Load("echo"));
  b.ram[kParam] = 0xBB;
  ASSERT_TRUE(b.Run(200));
  b.line.loader().SetBreak(true);
  ASSERT_TRUE(b.Run(5000));
  // The break must end before the send: a character sent while it is held is lost. The loader's
  // default 9600 8N1 already matches the board here.
  b.line.loader().SetBreak(false);
  const uint8_t x = 'x';
  b.line.loader().Send(&x, 1);
  ASSERT_TRUE(b.Run(CharUs(9600) * 4));
  EXPECT_EQ(b.Long(kParam + 8), 1u);
  EXPECT_EQ(b.Heard(), "x") << "the break's 0x00 is not echoed";
}

TEST(Program, ASlowLoopLosesCharactersToOverrun) {
  NEED_ASSEMBLER();
  Bench b;
  ASSERT_TRUE(b.Load("echo"));
  b.ram[kParam] = 0xCC;
  b.Word(kParam + 2, 3000);  // some 2.6 ms per character against 260 µs on the line
  ASSERT_TRUE(b.Run(200));
  const std::string text = "0123456789abcdef";
  b.line.loader().SetFormat({38400, Parity::None, 8, 1});
  b.line.loader().Send(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // Sixteen characters at 2.6 ms each need about 42 ms, so what is missing after 60 ms was lost
  // and is not merely late.
  ASSERT_TRUE(b.Run(60000));
  const std::string got = b.Heard();
  EXPECT_LT(got.size(), text.size());
  // Before its first read the FIFO filled with 0, 1, 2; each later character
  // replaced the one waiting in the shift register, so the last survives.
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got.substr(0, 3), "012");
  // The text ascends in ASCII, so a fourth character above '3' proves that at least '3' was
  // skipped.
  EXPECT_GT(got[3], '3');
  EXPECT_TRUE(b.ram[kParam + 12] & Mc68681::kOverrun);
}

TEST(Program, ReceivesByInterruptThroughTheDuartsVector) {
  NEED_ASSEMBLER();
  Bench b;
  ASSERT_TRUE(b.Load("irq"));
  ASSERT_TRUE(b.Run(200));
  EXPECT_EQ(b.cpu.cpu().Status(), CpuStatus::Stopped);
  const std::string text = "irq!";
  b.line.loader().Send(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // Run without untilStopped: this program sits in STOP between interrupts, and the run would
  // otherwise end before the text is in.
  ASSERT_TRUE(b.Run(CharUs(9600) * 6));
  EXPECT_EQ(b.Long(kParam + 4), text.size());
  EXPECT_EQ(std::string(b.ram.begin() + kParam + 16, b.ram.begin() + kParam + 20), text);
}

// One request to the flash program. The tests use op 1 to program a word, 2 to erase a sector, 3
// to erase the chip and 4 to read the IDs; the datum matters to op 1.
struct FlashOp {
  uint16_t op;
  uint32_t address;
  uint16_t datum;
};

// Returns void because the ASSERT macros require it. It does not run the program, and flash cells
// a test has preset stay as they are.
void Start(Bench& b, const FlashOp& f) {
  ASSERT_TRUE(b.Load("flash"));
  b.Word(kParam, f.op);
  b.Long(kParam + 4, f.address);
  b.Word(kParam + 8, f.datum);
  // A marker that is neither 0 (success) nor 1 (failure), so a result can only come from the
  // program.
  b.Word(kParam + 12, 0xEEEE);
}

TEST(Program, ProgramsAWordWithDataPolling) {
  NEED_ASSEMBLER();
  Bench b;
  Start(b, {1, kFlash + 0x100, 0x1234});
  ASSERT_TRUE(b.Run(1000, true));
  EXPECT_EQ(b.Word(kParam + 12), 0);
  // The 68000 is big-endian: the high byte of the word lies at the even address.
  EXPECT_EQ(b.flash.Cells()[0x100], 0x12);
  EXPECT_EQ(b.flash.Cells()[0x101], 0x34);
  EXPECT_GE(b.Long(kParam + 20), 2u) << "it polled while the part was busy";
}

TEST(Program, AProgramThatTurnsAZeroIntoAOneFailsWithDq5) {
  NEED_ASSEMBLER();
  Bench b;
  // Programming can only clear bits. 0x0F0F over 0x00FF leaves 0x000F: the low byte succeeds,
  // while the high byte would need zeros turned into ones.
  b.flash.Cells()[0x200] = 0x00;
  b.flash.Cells()[0x201] = 0xFF;
  Start(b, {1, kFlash + 0x200, 0x0F0F});
  ASSERT_TRUE(b.Run(1000, true));
  EXPECT_EQ(b.Word(kParam + 12), 1);
  EXPECT_FALSE(b.flash.Busy()) << "the program sent the part back to reading";
  EXPECT_EQ(b.flash.Cells()[0x200], 0x00);
  EXPECT_EQ(b.flash.Cells()[0x201], 0x0F);
}

TEST(Program, ErasesASectorAndTheChipWithDataPolling) {
  NEED_ASSEMBLER();
  {
    Bench b;
    // Filled with zeros so that erased bytes, which read 0xFF, stand out from untouched ones.
    std::fill(b.flash.Cells().begin(), b.flash.Cells().end(), 0x00);
    Start(b, {2, kFlash + 0x4100, 0});  // inside the first 8 K sector
    ASSERT_TRUE(b.Run(10000, true));
    EXPECT_EQ(b.Word(kParam + 12), 0);
    EXPECT_GE(b.time.Micros(b.time.cycles), 5000.0) << "a sector erase takes its time";
    const auto& c = b.flash.Cells();
    EXPECT_TRUE(std::all_of(c.begin() + 0x4000, c.begin() + 0x6000, [](uint8_t v) { return v == 0xFF; }));
    // The bytes just below and just above the sector show that the erase kept to its bounds.
    EXPECT_EQ(c[0x3FFF], 0x00);
    EXPECT_EQ(c[0x6000], 0x00);
  }
  {
    Bench b;
    std::fill(b.flash.Cells().begin(), b.flash.Cells().end(), 0x00);
    Start(b, {3, kFlash, 0});
    ASSERT_TRUE(b.Run(30000, true));
    EXPECT_EQ(b.Word(kParam + 12), 0);
    const auto& c = b.flash.Cells();
    EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](uint8_t v) { return v == 0xFF; }));
  }
}

TEST(Program, ReadsTheAutoselectIds) {
  NEED_ASSEMBLER();
  Bench b;
  Start(b, {4, kFlash, 0});
  // Reading the IDs starts no program or erase operation, so 100 µs is enough.
  ASSERT_TRUE(b.Run(100, true));
  EXPECT_EQ(b.Word(kParam + 16), Am29f400::kManufacturerId);
  EXPECT_EQ(b.Word(kParam + 18), Am29f400::kDeviceId);
}

}  // namespace
}  // namespace vadra::sim
