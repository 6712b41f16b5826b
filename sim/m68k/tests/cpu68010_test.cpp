// What the 68010 adds or changes over the 68000, and the model's own edges:
// the vector base register, 8-byte frames, RTE's format check, the
// privilege rules, RTD, the address-error fault and trace.
#include <gtest/gtest.h>

#include "machine.h"

namespace vadra::sim {
namespace {

using testing::kProgram;
using testing::kStackTop;
using M = testing::Machine<>;

TEST(Cpu68010, ResetTakesStackAndProgramFromTheFirstTwoVectors) {
  M m;
  EXPECT_EQ(m.cpu.Pc(), kProgram);
  EXPECT_EQ(m.cpu.A(7), kStackTop);
  EXPECT_EQ(m.cpu.Sr(), 0x2700);
  EXPECT_EQ(m.cpu.Vbr(), 0u);
  EXPECT_EQ(m.cpu.Status(), CpuStatus::Running);
}

TEST(Cpu68010, TrapGoesThroughVbrWithAFormatZeroFrameAndRteReturns) {
  M m;
  m.Code(kProgram, {0x203C, 0x0000, 0x4000,  // MOVE.L #$4000,D0
                    0x4E7B, 0x0801,          // MOVEC D0,VBR
                    0x4E7A, 0x1801,          // MOVEC VBR,D1
                    0x4E43,                  // TRAP #3
                    0x4E71});                // NOP
  m.Code(0x2000, {0x7407, 0x4E73});          // MOVEQ #7,D2; RTE
  m.Vector(35, 0x2000, 0x4000);
  m.Vector(35, 0x3000);  // the table at 0 must not be used
  m.Steps(3);
  EXPECT_EQ(m.cpu.Vbr(), 0x4000u);
  EXPECT_EQ(m.cpu.D(1), 0x4000u);

  m.Steps(1);
  ASSERT_EQ(m.cpu.Pc(), 0x2000u);
  EXPECT_EQ(m.cpu.A(7), kStackTop - 8);
  EXPECT_EQ(m.Word(kStackTop - 8), 0x2700);          // SR
  EXPECT_EQ(m.Long(kStackTop - 6), kProgram + 16);   // the instruction after TRAP
  EXPECT_EQ(m.Word(kStackTop - 2), 0x008C);          // format 0, vector offset 35 * 4

  m.Steps(2);
  EXPECT_EQ(m.cpu.D(2), 7u);
  EXPECT_EQ(m.cpu.Pc(), kProgram + 16);
  EXPECT_EQ(m.cpu.A(7), kStackTop);
}

TEST(Cpu68010, RteRefusesAFrameOfAnotherFormat) {
  M m;
  m.cpu.SetVbr(0x4000);
  m.Vector(14, 0x2100, 0x4000);
  m.Code(kProgram, {0x4E73});  // RTE
  const uint32_t frame = kStackTop - 8;
  m.cpu.SetA(7, frame);
  m.Code(frame, {0x0700, 0x0000, 0x3000, 0x8008});  // SR, PC $3000, format 8 (bus fault)
  m.Steps(1);
  ASSERT_EQ(m.cpu.Pc(), 0x2100u);
  EXPECT_EQ(m.cpu.A(7), frame - 8);             // the bad frame stays, a new one on top
  EXPECT_EQ(m.Word(frame - 8), 0x2700);
  EXPECT_EQ(m.Long(frame - 6), kProgram);       // the RTE itself
  EXPECT_EQ(m.Word(frame - 2), 0x0038);         // format error, vector 14
  EXPECT_EQ(m.Word(frame + 6), 0x8008);
}

TEST(Cpu68010, MovecReachesUspSfcDfcAndRefusesOtherRegisters) {
  M m;
  m.cpu.SetD(0, 0x12345677);
  m.cpu.SetA(3, 0x0000C000);
  m.Code(kProgram, {0x4E7B, 0x0000,   // MOVEC D0,SFC
                    0x4E7B, 0x0001,   // MOVEC D0,DFC
                    0x4E7B, 0xB800,   // MOVEC A3,USP
                    0x4E7A, 0x2800,   // MOVEC USP,D2
                    0x4E7A, 0x1000,   // MOVEC SFC,D1
                    0x4E7B, 0x0002}); // MOVEC D0,CACR: not on a 68010
  m.Vector(4, 0x2000);
  m.Steps(5);
  EXPECT_EQ(m.cpu.Sfc(), 7);
  EXPECT_EQ(m.cpu.Dfc(), 7);
  EXPECT_EQ(m.cpu.Usp(), 0xC000u);
  EXPECT_EQ(m.cpu.D(2), 0xC000u);
  EXPECT_EQ(m.cpu.D(1), 7u);
  m.Steps(1);
  EXPECT_EQ(m.cpu.Pc(), 0x2000u);
  EXPECT_EQ(m.Long(m.cpu.A(7) + 2), kProgram + 20);
}

// In user mode every privileged instruction takes vector 8 and stacks its
// own address. The 68010 made MOVE from SR privileged; the 68000 runs it,
// and has no MOVEC or MOVES at all.
TEST(Cpu68010, PrivilegedInstructionsInUserMode) {
  enum class On68000 { Privileged, Runs, Illegal };
  struct Case {
    const char* what;
    std::vector<uint16_t> code;
    On68000 on68000;
  };
  const Case cases[] = {
      {"MOVE SR,D0", {0x40C0}, On68000::Runs},
      {"MOVE #,SR", {0x46FC, 0x2700}, On68000::Privileged},
      {"ORI #,SR", {0x007C, 0x0700}, On68000::Privileged},
      {"ANDI #,SR", {0x027C, 0x0700}, On68000::Privileged},
      {"EORI #,SR", {0x0A7C, 0x0700}, On68000::Privileged},
      {"MOVE USP,A0", {0x4E68}, On68000::Privileged},
      {"MOVE A0,USP", {0x4E60}, On68000::Privileged},
      {"RTE", {0x4E73}, On68000::Privileged},
      {"STOP", {0x4E72, 0x2700}, On68000::Privileged},
      {"RESET", {0x4E70}, On68000::Privileged},
      {"MOVEC VBR,D0", {0x4E7A, 0x0801}, On68000::Illegal},
      {"MOVES.W (A0),D0", {0x0E50, 0x0000}, On68000::Illegal},
  };
  for (const CpuModel model : {CpuModel::M68010, CpuModel::M68000}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (model == CpuModel::M68010 ? " on 68010" : " on 68000"));
      M m(model);
      m.Vector(8, 0x2000);
      m.Vector(4, 0x2200);
      m.Code(kProgram, c.code);
      m.cpu.SetSr(0x0000);
      m.cpu.SetUsp(0x6000);
      m.cpu.SetD(0, 0xAAAAAAAA);
      m.Steps(1);
      const On68000 expect = model == CpuModel::M68010 ? On68000::Privileged : c.on68000;
      if (expect == On68000::Runs) {
        EXPECT_EQ(m.cpu.Pc(), kProgram + 2);
        EXPECT_EQ(m.cpu.D(0), 0xAAAA0000u);
        continue;
      }
      EXPECT_EQ(m.cpu.Pc(), expect == On68000::Privileged ? 0x2000u : 0x2200u);
      EXPECT_TRUE(m.cpu.Sr() & 0x2000);
      EXPECT_EQ(m.Long(m.cpu.A(7) + 2), kProgram);
      EXPECT_EQ(m.cpu.A(7), kStackTop - (model == CpuModel::M68010 ? 8 : 6));
      EXPECT_EQ(m.cpu.Usp(), 0x6000u);
      EXPECT_EQ(m.cpu.D(0), 0xAAAAAAAAu);
    }
  }
}

TEST(Cpu68010, MovesMovesBothWaysInSupervisorMode) {
  M m;
  m.cpu.SetA(0, 0x3000);
  m.cpu.SetD(1, 0x11223344);
  m.Code(kProgram, {0x0E90, 0x1800,   // MOVES.L D1,(A0)
                    0x0E50, 0xA000,   // MOVES.W (A0),A2
                    0x0E10, 0x3000}); // MOVES.B (A0),D3
  m.cpu.SetD(3, 0xFFFFFFFF);
  m.Steps(3);
  EXPECT_EQ(m.Long(0x3000), 0x11223344u);
  EXPECT_EQ(m.cpu.A(2), 0x00001122u);
  EXPECT_EQ(m.cpu.D(3), 0xFFFFFF11u);
  EXPECT_EQ(m.cpu.Pc(), kProgram + 12);
}

TEST(Cpu68010, MoveFromCcrIsFreeInUserMode) {
  M m;
  m.Code(kProgram, {0x42C0});  // MOVE CCR,D0
  m.cpu.SetSr(0x001F);
  m.cpu.SetD(0, 0xFFFFFFFF);
  m.Steps(1);
  EXPECT_EQ(m.cpu.Pc(), kProgram + 2);
  EXPECT_EQ(m.cpu.D(0), 0xFFFF001Fu);
}

TEST(Cpu68010, The68010AdditionsAreIllegalOnThe68000) {
  const std::vector<uint16_t> codes[] = {
      {0x4E7A, 0x0801},  // MOVEC VBR,D0
      {0x4E7B, 0x0801},  // MOVEC D0,VBR
      {0x4E74, 0x0008},  // RTD #8
      {0x42C0},          // MOVE CCR,D0
      {0x0E50, 0x0000},  // MOVES.W (A0),D0
  };
  for (const auto& code : codes) {
    SCOPED_TRACE(code[0]);
    M m(CpuModel::M68000);
    m.Vector(4, 0x2000);
    m.Code(kProgram, code);
    m.Steps(1);
    EXPECT_EQ(m.cpu.Pc(), 0x2000u);
    EXPECT_EQ(m.cpu.A(7), kStackTop - 6);
    EXPECT_EQ(m.Long(kStackTop - 4), kProgram);
  }
}

TEST(Cpu68010, RtdReturnsAndDropsTheArguments) {
  M m;
  m.Code(kProgram, {0x2F3C, 0xAAAA, 0x5555,   // MOVE.L #,-(A7)
                    0x2F3C, 0x1111, 0x2222,   // MOVE.L #,-(A7)
                    0x4EB9, 0x0000, 0x2000,   // JSR $2000
                    0x4E71});
  m.Code(0x2000, {0x4E74, 0x0008});           // RTD #8
  m.Steps(3);
  EXPECT_EQ(m.cpu.A(7), kStackTop - 12);
  m.Steps(1);
  EXPECT_EQ(m.cpu.Pc(), kProgram + 18);
  EXPECT_EQ(m.cpu.A(7), kStackTop);
}

// RAM that also keeps every word write, as a device register would see it.
struct RecordingRam : Ram {
  using Ram::Ram;
  void Write16(uint32_t address, uint16_t value) override {
    words.emplace_back(address, value);
    Ram::Write16(address, value);
  }
  std::vector<std::pair<uint32_t, uint16_t>> words;
};

// The loader's 18-byte register stub: entered past its data word, it stores
// the value with one word write and returns to the caller.
TEST(Cpu68010, RunsTheRegisterWriteStub) {
  testing::Machine<RecordingRam> m;
  m.Code(0x0810, {0xA206,                  // the value
                  0x207C, 0x00FF, 0xF004,  // MOVEA.L #$FFF004,A0
                  0x227C, 0x0000, 0x0810,  // MOVEA.L #$810,A1
                  0x3091,                  // MOVE.W (A1),(A0)
                  0x4E75});                // RTS
  m.Code(kProgram, {0x4EB9, 0x0000, 0x0812, 0x60FE});  // JSR $812; BRA *
  m.Steps(1);
  m.bus.words.clear();  // the return address
  m.Steps(4);
  EXPECT_EQ(m.cpu.Pc(), kProgram + 6);
  EXPECT_EQ(m.cpu.A(7), kStackTop);
  ASSERT_EQ(m.bus.words.size(), 1u);
  EXPECT_EQ(m.bus.words[0], (std::pair<uint32_t, uint16_t>{0xFFF004, 0xA206}));
}

TEST(Cpu68010, OddWordAccessStopsWithAFault) {
  M m;
  m.Code(kProgram, {0x3010});  // MOVE.W (A0),D0
  m.cpu.SetA(0, 0x1235);
  m.cpu.Step();
  EXPECT_EQ(m.cpu.Status(), CpuStatus::Fault);
  EXPECT_NE(m.cpu.FaultReason().find("word read at odd address 0x001235"), std::string::npos) << m.cpu.FaultReason();
  EXPECT_NE(m.cpu.FaultReason().find("instruction at 0x001000"), std::string::npos);
  EXPECT_EQ(m.cpu.Step(), 0);
  EXPECT_EQ(m.cpu.Run(1000), 0u);
}

TEST(Cpu68010, OddBranchTargetFaultsOnTheFetch) {
  M m;
  m.Code(kProgram, {0x6001});  // BRA.S *+3
  m.Steps(1);
  EXPECT_EQ(m.cpu.Status(), CpuStatus::Running);
  m.Steps(1);
  EXPECT_EQ(m.cpu.Status(), CpuStatus::Fault);
  EXPECT_NE(m.cpu.FaultReason().find("fetch at odd address 0x001003"), std::string::npos) << m.cpu.FaultReason();
}

TEST(Cpu68010, TraceFollowsEachInstructionButNotARefusedOne) {
  M m;
  m.Vector(9, 0x2000);
  m.Vector(4, 0x2200);
  m.Code(kProgram, {0x4E71, 0x4AFC});  // NOP; ILLEGAL
  m.cpu.SetSr(0xA700);
  m.Steps(1);
  EXPECT_EQ(m.cpu.Pc(), kProgram + 2);
  m.Steps(1);
  ASSERT_EQ(m.cpu.Pc(), 0x2000u);
  EXPECT_EQ(m.cpu.Sr(), 0x2700);              // T cleared in the handler
  EXPECT_EQ(m.Word(m.cpu.A(7)), 0xA700);
  EXPECT_EQ(m.Long(m.cpu.A(7) + 2), kProgram + 2);
  EXPECT_EQ(m.Word(m.cpu.A(7) + 6), 0x0024);

  M n;
  n.Vector(9, 0x2000);
  n.Vector(4, 0x2200);
  n.Code(kProgram, {0x4AFC});
  n.Code(0x2200, {0x4E71});
  n.cpu.SetSr(0xA700);
  n.Steps(2);
  EXPECT_EQ(n.cpu.Pc(), 0x2202u);  // the illegal handler's first instruction ran, untraced
}

}  // namespace
}  // namespace vadra::sim
