// The target tables per kind and the register set-up sequence they make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_port.h"
#include "register_writes.h"
#include "vadra/link/stop.h"
#include "vadra/protocol/connect.h"
#include "vadra/protocol/register_setup.h"
#include "vadra/protocol/board_link.h"
#include "vadra/protocol/target_tables.h"

namespace vadra {
namespace {

using testing::Bytes;
using testing::FakeLine;
using testing::RegisterWrite;

class RegisterSetupTest : public ::testing::Test {
 protected:
  void SetUp() override { NewLine(); }

  // A fresh line whose boot firmware answers every write.
  void NewLine() {
    board.reset();
    line = std::make_shared<FakeLine>();
    line->onWrite = [](FakeLine& l, const Bytes& b) {
      if (testing::IsFrame(b, 0x81)) l.Queue({kAck});
    };
  }

  // A board of `kind` on the line, with its link as ConnectTarget makes it.
  void ProfileFor(int kind) {
    board.reset();
    BoardLinkSettings choice;
    choice.kind = static_cast<int16_t>(kind);
    choice.driverFactory = testing::FakePortFactory(line);
    board = std::make_unique<BoardLink>(choice, stop);
    board->link =
        std::make_unique<MonitorLink>(choice.port, choice.driverFactory, stop,
                                    board->tables.registerBase, board->tables.scratchAddress);
  }
  TargetTables& tables() { return board->tables; }

  StopRequest stop;
  testing::VirtualClockScope clock;
  std::shared_ptr<FakeLine> line;
  std::unique_ptr<BoardLink> board;
};

TEST_F(RegisterSetupTest, EveryKindWritesItsListedSequence) {
  for (int kind : {1, 2, 3, 4, 5, 6, 7, 8}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    NewLine();
    ProfileFor(kind);
    ProgramTargetRegisters(*board);
    EXPECT_EQ(testing::DecodeRegisterWrites(line->Writes()), testing::ExpectedRegisterWrites(kind));
  }
}

TEST_F(RegisterSetupTest, KindsWithoutSetUpKeepTheirTables) {
  ProfileFor(9);
  EXPECT_EQ(tables().targetKind, 9);
  EXPECT_EQ(tables().registerLayout, 0);
  EXPECT_EQ(tables().registerBase, 0u);
  EXPECT_EQ(tables().scratchAddress, 0u);
  EXPECT_FALSE(tables().deviceTablesEnabled);
  for (const WindowEntry& w : tables().windowTable) EXPECT_FALSE(w.enabled);
  EXPECT_EQ(board->link->registerBase, 0u);

  ProfileFor(10);
  EXPECT_EQ(tables().registerLayout, 330);
  EXPECT_EQ(tables().registerBase, 0xFFF000u);
  EXPECT_EQ(tables().scratchAddress, 0x810u);
  EXPECT_TRUE(tables().windowTable[1].enabled);
  EXPECT_EQ(tables().windowTable[1].rangeWord, 0x0007FF7Du);
  EXPECT_TRUE(tables().deviceSlotTable[0].enabled);
}

TEST_F(RegisterSetupTest, ResetKeepsByteValuesAndClearsTheRest) {
  ProfileFor(2);
  tables().ResetTargetTables(2);
  EXPECT_EQ(tables().scratchAddress, 0u);
  EXPECT_FALSE(tables().windowTable[0].enabled);
  EXPECT_FALSE(tables().deviceSlotTable[10].enabled);
  EXPECT_FALSE(tables().byteRegisterTable[1].enabled);
  EXPECT_EQ(tables().byteRegisterTable[1].value, 0x21);
  // Only a profile sets these.
  EXPECT_EQ(tables().registerLayout, 330);
  EXPECT_TRUE(tables().deviceWordTable[0].enabled);
}

TEST_F(RegisterSetupTest, UnusedSlotEntriesAreNeverWritten) {
  ProfileFor(2);
  for (int e : {1, 2, 5}) tables().deviceSlotTable[e] = {0x11111111, 0x22222222, true};
  ProgramTargetRegisters(*board);
  for (const RegisterWrite& w : testing::DecodeRegisterWrites(line->Writes()))
    EXPECT_TRUE(w.value != 0x1111u && w.value != 0x2222u) << w;
}

TEST_F(RegisterSetupTest, SlotStopsAtItsFirstFailedWordAndTheNextSlotFollows) {
  ProfileFor(2);
  // The boot firmware answers the first stub frame only.
  auto frames = std::make_shared<int>(0);
  line->onWrite = [frames](FakeLine& l, const Bytes& b) {
    if (testing::IsFrame(b, 0x81) && ++*frames == 1) l.Queue({kAck});
  };
  EXPECT_EQ(WriteDeviceSlot(*board->link, 0, 0x00E00101, 0xF907F301), -1);
  const auto writes = testing::DecodeRegisterWrites(line->Writes());
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], (RegisterWrite{0x1F00, 16, 0xF907}));
  // The failing stub is offered five times and never run.
  EXPECT_EQ(line->Writes().size(), 1u + 1u + 5u);

  // The next slot is written in full once the firmware answers again.
  line->onWrite = [](FakeLine& l, const Bytes& b) {
    if (testing::IsFrame(b, 0x81)) l.Queue({kAck});
  };
  EXPECT_EQ(WriteDeviceSlot(*board->link, 1, 0x00490101, 0xF903F301), 0);
  const auto after = testing::DecodeRegisterWrites(line->Writes());
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[1], (RegisterWrite{0x1F08, 16, 0xF903}));
  EXPECT_EQ(after[4], (RegisterWrite{0x1F0E, 16, 0x0101}));
}

// A write the boot firmware refuses is sent again until taken, so the set-up
// ends as on a clean line; a stub that is never taken is never run.
TEST_F(RegisterSetupTest, ARefusedWriteIsSentAgainAndAStaleStubNeverRuns) {
  for (int kind : {2, 8}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    NewLine();
    ProfileFor(kind);
    // The second and the fifth write frame are refused once each.
    auto frames = std::make_shared<int>(0);
    line->onWrite = [frames](FakeLine& l, const Bytes& b) {
      if (!testing::IsFrame(b, 0x81)) return;
      ++*frames;
      l.Queue({*frames == 2 || *frames == 6 ? kNak : kAck});
    };
    ProgramTargetRegisters(*board);
    EXPECT_EQ(testing::DecodeRegisterWrites(line->Writes()), testing::ExpectedRegisterWrites(kind));
    EXPECT_EQ(board->link->repeatedFrames, 2u);
  }

  NewLine();
  ProfileFor(2);
  line->onWrite = [](FakeLine& l, const Bytes& b) {
    if (testing::IsFrame(b, 0x81)) l.Queue({kNak});
  };
  EXPECT_EQ(WriteDeviceWord(*board->link, 0, 0x1234), -1);
  for (const Bytes& b : line->Writes()) EXPECT_FALSE(testing::IsFrame(b, 0x82)) << "a refused stub is never run";
}

}  // namespace
}  // namespace vadra
