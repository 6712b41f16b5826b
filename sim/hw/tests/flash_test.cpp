// The flash model's command cycles, status bits and timing, from the bus side.
#include <gtest/gtest.h>

#include "vadra/hw/am29f400.h"

namespace vadra::sim {
namespace {

struct Flash : ::testing::Test {
  // Byte offsets on the 68000 bus of the unlock cycles (word addresses 0x555, 0x2AA).
  void Cmd(uint8_t c, uint32_t at = 0xAAA) {
    flash.Write16(0xAAA, 0xAA);
    flash.Write16(0x554, 0x55);
    flash.Write16(at, c);
  }
  void Program(uint32_t offset, uint16_t value) {
    Cmd(0xA0);
    flash.Write16(offset, value);
  }
  // An erase takes six cycles: unlock, 0x80, unlock again, then the code that picks its kind, 0x30
  // at an address in the sector or 0x10 at 0xAAA for the whole chip.
  void EraseCmd(uint8_t last, uint32_t at) {
    Cmd(0x80);
    flash.Write16(0xAAA, 0xAA);
    flash.Write16(0x554, 0x55);
    flash.Write16(at, last);
  }
  // Moves the clock only; the part takes note of it at its next access.
  void Pass(uint64_t us) { time.cycles += time.FromMicros(us); }
  uint16_t Word(uint32_t offset) {
    flash.Busy();  // lets the part catch up with the time passed
    // Looks at the cells directly, high byte first, since a bus read would give status while the
    // part is busy.
    return static_cast<uint16_t>(flash.Cells()[offset] << 8 | flash.Cells()[offset + 1]);
  }

  SimTime time;
  Am29f400 flash{time, 0x80000, {.wordProgramUs = 10, .sectorEraseMs = 5, .chipEraseMs = 20, .eraseWindowUs = 50}};
};

TEST_F(Flash, AutoselectGivesTheIdsUntilReset) {
  Cmd(0x90);
  EXPECT_EQ(flash.Read16(0x000), Am29f400::kManufacturerId);
  EXPECT_EQ(flash.Read16(0x002), Am29f400::kDeviceId);
  EXPECT_EQ(flash.Read16(0x4004), 0x0000) << "sector not protected";
  flash.Write16(0, 0xF0);
  // The array starts out erased, so 0xFFFF shows that reads reach the cells again and no longer
  // the ids.
  EXPECT_EQ(flash.Read16(0x002), 0xFFFF);
}

TEST_F(Flash, ProgramShowsDataPollingAndToggleUntilDone) {
  Program(0x1234, 0x1234);  // bit 7 of the datum is 0
  const uint16_t s1 = flash.Read16(0x1234);
  const uint16_t s2 = flash.Read16(0x1234);
  EXPECT_EQ(s1 & 0x80, 0x80) << "DQ7 is the complement of the datum's bit 7";
  EXPECT_NE(s1 & 0x40, s2 & 0x40) << "DQ6 toggles";
  EXPECT_EQ(s1 & 0x20, 0) << "no DQ5 while in time";
  EXPECT_TRUE(flash.Busy());
  // Writes 0 over an erased word, so that the last check would show it had the write been taken.
  flash.Write16(0x2000, 0x0000);  // ignored while busy
  Pass(11);
  EXPECT_FALSE(flash.Busy());
  EXPECT_EQ(flash.Read16(0x1234), 0x1234);
  EXPECT_EQ(Word(0x2000), 0xFFFF);
}

TEST_F(Flash, ProgrammingAOneOverAZeroFailsWithDq5AndKeepsStatusUntilReset) {
  Program(0x100, 0x00FF);
  Pass(11);
  // Programming can clear bits but not set them: 0x00FF AND 0x0F0F leaves 0x000F, which never
  // matches the datum.
  Program(0x100, 0x0F0F);  // asks bits 11..8 to become 1 again
  Pass(11);
  const uint16_t s = flash.Read16(0x100);
  EXPECT_EQ(s & 0x20, 0x20) << "DQ5: exceeded its time";
  EXPECT_EQ(s & 0x80, 0x80) << "DQ7 still the complement: the datum never showed";
  EXPECT_NE(flash.Read16(0x100) & 0x40, s & 0x40) << "still toggling";
  flash.Write16(0x100, 0xF0);
  EXPECT_EQ(flash.Read16(0x100), 0x000F) << "the cells hold old AND new";
}

TEST_F(Flash, BottomBootSectorMap) {
  struct Case {
    uint32_t offset, first, size;
  };
  const Case cases[] = {{0x0000, 0x0000, 0x4000}, {0x3FFE, 0x0000, 0x4000}, {0x4000, 0x4000, 0x2000},
                        {0x6000, 0x6000, 0x2000}, {0x8000, 0x8000, 0x8000}, {0x10000, 0x10000, 0x10000},
                        {0x7FFFE, 0x70000, 0x10000}};
  // One sector of 16 KB, two of 8 and one of 32 fill the first 64 KB; seven of 64 KB make up the
  // rest of the 512 KB.
  ASSERT_EQ(flash.Sectors().size(), 11u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const int s = flash.SectorOf(c.offset);
    ASSERT_GE(s, 0);
    EXPECT_EQ(flash.Sectors()[static_cast<size_t>(s)].first, c.first);
    EXPECT_EQ(flash.Sectors()[static_cast<size_t>(s)].size, c.size);
  }
  SimTime t;
  EXPECT_EQ(Am29f400(t, 0x200000).Sectors().size(), 35u) << "2 MB: four boot sectors and 31 of 64 KB";
}

TEST_F(Flash, SectorEraseTakesFurtherSectorsWithinItsTimeOut) {
  std::fill(flash.Cells().begin(), flash.Cells().end(), 0x00);
  EraseCmd(0x30, 0x4000);  // the first 8 K sector
  Pass(20);
  // The second sector comes at 20 µs, so the 50 µs window shuts at 70 at the latest and both
  // erases are over by 10070. The later checks fall at 80, 9080 and 10180 µs.
  flash.Write16(0x10000, 0x30);  // and a 64 K one, within the time-out
  const uint16_t inWindow = flash.Read16(0x4000);
  EXPECT_EQ(inWindow & 0x88, 0x00) << "DQ7 0 while erasing, DQ3 0 in the time-out";
  Pass(60);
  const uint16_t erasing = flash.Read16(0x4000);
  EXPECT_EQ(erasing & 0x08, 0x08) << "DQ3: the erase has begun";
  EXPECT_NE(erasing & 0x04, flash.Read16(0x4000) & 0x04) << "DQ2 toggles in an erasing sector";
  Pass(9000);  // two sectors of 5 ms
  EXPECT_TRUE(flash.Busy());
  Pass(1100);
  EXPECT_FALSE(flash.Busy());
  EXPECT_EQ(flash.Read16(0x4000), 0xFFFF);
  EXPECT_EQ(flash.Read16(0x5FFE), 0xFFFF);
  EXPECT_EQ(flash.Read16(0x1FFFE), 0xFFFF);
  EXPECT_EQ(Word(0x3FFE), 0x0000) << "the 16 K sector below is untouched";
  EXPECT_EQ(Word(0x6000), 0x0000) << "and the 8 K one above";
  EXPECT_EQ(Word(0x20000), 0x0000);
}

TEST_F(Flash, ChipEraseTakesItsConfiguredTimeAndCanBeMadeToFail) {
  std::fill(flash.Cells().begin(), flash.Cells().end(), 0x00);
  EraseCmd(0x10, 0xAAA);
  Pass(19000);
  EXPECT_EQ(flash.Read16(0x0) & 0x80, 0x00);
  Pass(1001);
  EXPECT_EQ(flash.Read16(0x0), 0xFFFF);
  EXPECT_EQ(flash.Read16(0x7FFFE), 0xFFFF);

  // The first erase left all ones, which would look like success; zeros make a failed erase
  // visible.
  std::fill(flash.Cells().begin(), flash.Cells().end(), 0x00);
  flash.SetEraseFails(true);
  EraseCmd(0x10, 0xAAA);
  Pass(20001);
  // The mask takes DQ7 and DQ5 together: DQ7 would be 1 had the erase succeeded.
  EXPECT_EQ(flash.Read16(0x0) & 0xA0, 0x20) << "DQ5 set, DQ7 still 0";
  flash.Write16(0, 0xF0);
  EXPECT_EQ(flash.Read16(0x0), 0x0000) << "the cells are as they were";
}

TEST_F(Flash, BrokenSequencesReturnToReadingArrayData) {
  flash.Write16(0xAAA, 0xAA);
  flash.Write16(0x556, 0x55);  // wrong address
  flash.Write16(0xAAA, 0xA0);
  // Had the broken unlock been accepted, this would program the word to 0.
  flash.Write16(0x10, 0x0000);
  EXPECT_EQ(Word(0x10), 0xFFFF);
  EXPECT_FALSE(flash.Busy());

  EraseCmd(0x30, 0x10000);
  flash.Write16(0x20000, 0x55);  // not 0x30 within the time-out: the erase is abandoned
  EXPECT_FALSE(flash.Busy());
  EXPECT_EQ(flash.Read16(0x10), 0xFFFF);

  // Unlock addresses compare A10..A0 only, as on the part: 0x555 + 0x800 unlocks too.
  flash.Write16(0x1AAA, 0xAA);
  flash.Write16(0x1554, 0x55);
  flash.Write16(0x1AAA, 0xA0);
  flash.Write16(0x20, 0x0102);
  Pass(11);
  EXPECT_EQ(Word(0x20), 0x0102);
}

TEST_F(Flash, ByteWritesReachThePartOnBothHalvesOfTheBus) {
  flash.Write8(0xAAB, 0xAA);
  flash.Write8(0x554, 0x55);
  flash.Write8(0xAAB, 0xA0);
  // The 68000 puts a byte on both halves of its data bus, and the part is wired as a word device,
  // so both bytes at 0x30 are programmed with 0x3C.
  flash.Write8(0x31, 0x3C);
  Pass(11);
  EXPECT_EQ(Word(0x30), 0x3C3C);
  EXPECT_EQ(flash.Read8(0x31), 0x3C);
}

}  // namespace
}  // namespace vadra::sim
