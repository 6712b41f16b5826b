// The board bus: mapping, chip selects, bus errors, recorded registers and
// the interrupt acknowledge.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "vadra/hw/board_bus.h"
#include "vadra/hw/mc68681.h"
#include "vadra/hw/register_recorder.h"

namespace vadra::sim {
namespace {

TEST(BoardBus, RamAnswersOnlyWhileSelectedAndNothingElseAnswersAtAll) {
  std::vector<uint8_t> ram(0x100, 0);
  bool selected = false;
  BoardBus bus;
  // The bus is given a pointer to the flag, so setting it later opens the RAM without mapping it
  // again.
  bus.MapRam(0x490000, ram.data(), 0x100, &selected);
  bus.Write16(0x490010, 0x1234);
  EXPECT_TRUE(bus.BusError());
  EXPECT_EQ(bus.BusErrorReason(), "bus error: word write at 0x490010, nothing answers there");
  // The error stays set until it is cleared; left standing, it would spoil the check below that
  // the selected accesses raise none.
  bus.ClearBusError();
  selected = true;
  bus.Write32(0x490010, 0x11223344);
  EXPECT_EQ(bus.Read16(0x490012), 0x3344);
  EXPECT_EQ(bus.Read8(0x490010), 0x11);
  EXPECT_FALSE(bus.BusError());
  EXPECT_EQ(bus.Read16(0x4900FE), 0x0000);
  // The word read before it took the last two bytes, 0xFE and 0xFF; a long here also needs
  // 0x490100, which is not mapped.
  bus.Read32(0x4900FE);  // runs off the end of the RAM
  EXPECT_TRUE(bus.BusError());
}

TEST(BoardBus, RegisterWritesAreRecordedAtTheirWidth) {
  RegisterRecorder block(0xFFF000, 0x1000);
  std::vector<std::tuple<uint32_t, int, uint32_t>> seen;
  block.SetObserver([&](uint32_t a, uint8_t w, uint32_t v) { seen.emplace_back(a, w, v); });
  BoardBus bus;
  bus.MapDevice(0xFFF000, 0x1000, block);
  bus.Write16(0xFFF000, 0x6208);
  bus.Write8(0xFFF021, 0x44);
  bus.Write32(0xFFF040, 0x00001F7F);
  const std::vector<std::tuple<uint32_t, int, uint32_t>> expected = {
      {0xFFF000, 16, 0x6208}, {0xFFF021, 8, 0x44}, {0xFFF040, 32, 0x1F7F}};
  EXPECT_EQ(seen, expected);
  // The long at 0xFFF040 is stored high byte first, so its low word is found two bytes further on.
  EXPECT_EQ(bus.Read16(0xFFF042), 0x1F7F) << "reads give what was written";
  EXPECT_EQ(block.Stored(0xFFF021), 0x44);
}

TEST(BoardBus, InterruptAcknowledgeGoesToTheDeviceAtThatLevel) {
  SimTime time;
  Mc68681 duart(time, 4);
  BoardBus bus;
  bus.MapDevice(0xE00000, Mc68681::kSize, duart);
  bus.Write8(0xE00019, 0x41);  // IVR
  bus.Write8(0xE0000B, 0x01);  // IMR: TxRDY A
  // An enabled transmitter with nothing to send is ready at once, so the request is up with no
  // time passed.
  bus.Write8(0xE00005, 0x04);  // enable the transmitter
  EXPECT_EQ(bus.InterruptLevel(), 4);
  EXPECT_EQ(bus.AcknowledgeInterrupt(4), 0x41);
  EXPECT_EQ(bus.AcknowledgeInterrupt(2), Bus::kSpurious) << "nobody at level 2";
}

}  // namespace
}  // namespace vadra::sim
