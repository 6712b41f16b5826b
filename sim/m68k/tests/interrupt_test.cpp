// Interrupts: the priority mask, autovectors and device-supplied vectors,
// the non-maskable level 7, and STOP waiting for them.
#include <gtest/gtest.h>

#include "machine.h"

namespace vadra::sim {
namespace {

using testing::kProgram;
using testing::kStackTop;

// A bus whose interrupting device answers the acknowledge with `vector`.
struct DeviceRam : Ram {
  using Ram::Ram;
  int AcknowledgeInterrupt(int level) override {
    acknowledged.push_back(level);
    return vector;
  }
  // By default the device supplies no number of its own, and the vector follows from the level as
  // 24 + level.
  int vector = kAutovector;
  std::vector<int> acknowledged;
};
using M = testing::Machine<DeviceRam>;

constexpr uint16_t kNop = 0x4E71;
constexpr uint16_t kRte = 0x4E73;

TEST(Interrupts, StopWaitsAndAnAutovectoredInterruptWakesIt) {
  M m;
  m.Code(kProgram, {0x4E72, 0x2000, kNop});  // STOP #$2000
  m.Code(0x2000, {kRte});
  m.Vector(24 + 3, 0x2000);
  m.Steps(1);
  ASSERT_EQ(m.cpu.Status(), CpuStatus::Stopped);
  const uint64_t instructions = m.cpu.Instructions();
  // A stopped processor still uses up the whole clock budget, while its instruction count stands
  // still.
  EXPECT_EQ(m.cpu.Run(5000), 5000u);
  EXPECT_EQ(m.cpu.Status(), CpuStatus::Stopped);
  EXPECT_EQ(m.cpu.Instructions(), instructions);

  m.cpu.SetInterruptLevel(3);
  // This step only enters the handler; its first instruction waits for the next one.
  m.Steps(1);
  EXPECT_EQ(m.cpu.Status(), CpuStatus::Running);
  ASSERT_EQ(m.cpu.Pc(), 0x2000u);
  EXPECT_EQ(m.bus.acknowledged, std::vector<int>{3});
  EXPECT_EQ(m.cpu.Sr(), 0x2300);                      // mask raised to the level
  EXPECT_EQ(m.Word(kStackTop - 8), 0x2000);           // SR as STOP left it
  EXPECT_EQ(m.Long(kStackTop - 6), kProgram + 4);     // past the STOP
  // The frame holds the vector's table offset: 27 * 4 = 108 = 0x6C.
  EXPECT_EQ(m.Word(kStackTop - 2), 0x006C);           // vector 27

  // RTE brings the mask back to 0, so a line still at 3 would interrupt again before the NOP.
  m.cpu.SetInterruptLevel(0);  // the device withdrew its request
  m.Steps(2);
  EXPECT_EQ(m.cpu.Pc(), kProgram + 6);
  EXPECT_EQ(m.cpu.Sr(), 0x2000);
}

TEST(Interrupts, DeviceVectorIsTakenThroughVbr) {
  M m;
  m.bus.vector = 0x40;
  m.cpu.SetVbr(0x4000);
  // The entry lies at 0x4000 + 4 * 0x40 = 0x4100; the frame below stores just the offset, 0x0100.
  m.Vector(0x40, 0x2400, 0x4000);
  m.Code(kProgram, {kNop, kNop});
  m.cpu.SetSr(0x2000);
  m.cpu.SetInterruptLevel(5);
  m.Steps(1);
  EXPECT_EQ(m.cpu.Pc(), 0x2400u);
  EXPECT_EQ(m.Word(kStackTop - 2), 0x0100);
  EXPECT_EQ(m.cpu.Sr(), 0x2500);
}

TEST(Interrupts, LevelAtOrBelowTheMaskIsHeldOff) {
  M m;
  m.Vector(24 + 5, 0x2000);
  m.Vector(24 + 6, 0x2100);
  m.Code(kProgram, {kNop, kNop, kNop});
  // Mask 5 equals the requested level, which is not enough: a level must exceed the mask. Both
  // vectors are set so that the PC shows which was taken.
  m.cpu.SetSr(0x2500);
  m.cpu.SetInterruptLevel(5);
  m.Steps(2);
  EXPECT_EQ(m.cpu.Pc(), kProgram + 4);
  EXPECT_TRUE(m.bus.acknowledged.empty());

  m.cpu.SetInterruptLevel(6);
  m.Steps(1);
  EXPECT_EQ(m.cpu.Pc(), 0x2100u);
  EXPECT_EQ(m.bus.acknowledged, std::vector<int>{6});
}

TEST(Interrupts, StopWithTheLevelMaskedStaysStopped) {
  M m;
  m.Code(kProgram, {0x4E72, 0x2600});  // STOP #$2600
  // The request is already pending when STOP lowers the mask from 7 to 6, and an equal level does
  // not wake the processor.
  m.cpu.SetInterruptLevel(6);
  m.Steps(1);
  m.cpu.Run(1000);
  EXPECT_EQ(m.cpu.Status(), CpuStatus::Stopped);
  EXPECT_TRUE(m.bus.acknowledged.empty());
}

TEST(Interrupts, LevelSevenIsTakenOncePerRiseWhateverTheMask) {
  M m;
  m.Vector(24 + 7, 0x2000);
  m.Code(0x2000, {kRte});
  m.Code(kProgram, {kNop, kNop, kNop, kNop});
  // SR still has its reset value 0x2700, so level 7 gets through a mask of 7.
  m.cpu.SetInterruptLevel(7);
  m.Steps(1);
  ASSERT_EQ(m.cpu.Pc(), 0x2000u);
  m.Steps(3);  // RTE, then two instructions with the line still at 7
  EXPECT_EQ(m.cpu.Pc(), kProgram + 4);
  EXPECT_EQ(m.bus.acknowledged, std::vector<int>{7});

  // Dropping the line first makes the second 7 a new rise, which is acknowledged again.
  m.cpu.SetInterruptLevel(0);
  m.cpu.SetInterruptLevel(7);
  m.Steps(1);
  EXPECT_EQ(m.cpu.Pc(), 0x2000u);
  EXPECT_EQ(m.bus.acknowledged.size(), 2u);
}

TEST(Interrupts, AnswerOutsideTheVectorRangeIsSpurious) {
  M m;
  // Vectors run from 0 to 255, so 300 falls back to vector 24.
  m.bus.vector = 300;
  m.Vector(24, 0x2000);
  m.Code(kProgram, {kNop});
  m.cpu.SetSr(0x2000);
  m.cpu.SetInterruptLevel(2);
  m.Steps(1);
  EXPECT_EQ(m.cpu.Pc(), 0x2000u);
}

TEST(Interrupts, RunKeepsTheCycleCountForDevices) {
  M m;
  // A counted DBRA loop: MOVEQ #99,D0; loop: ADDQ.L #1,D1; DBRA D0,loop; STOP
  m.Code(kProgram, {0x7063, 0x5281, 0x51C8, 0xFFFC, 0x4E72, 0x2700});
  const uint64_t before = m.cpu.Cycles();
  m.cpu.Run(100000);
  EXPECT_EQ(m.cpu.Status(), CpuStatus::Stopped);
  // DBRA leaves when the count passes from 0 to 0xFFFF, so starting at 99 gives 100 passes.
  EXPECT_EQ(m.cpu.D(1), 100u);
  // STOP is reached well inside the budget, and the remaining clocks are counted as idle time.
  EXPECT_EQ(m.cpu.Cycles() - before, 100000u);
  // One MOVEQ, 100 pairs of ADDQ and DBRA, and the STOP make 202.
  EXPECT_EQ(m.cpu.Instructions(), 1u + 100 * 2 + 1);
}

}  // namespace
}  // namespace vadra::sim
