// The eraser's status wait: one 0x8F frame, the ACK waits, then the status byte.
#include <gtest/gtest.h>

#include <string>

#include "fake_port.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/link/stop.h"
#include "vadra/target/connect.h"
#include "vadra/target/flash_mem.h"

namespace vadra {
namespace {

using testing::Bytes;
using testing::FakeLine;

struct EraseCase {
  std::string name;
  int kind;
  Bytes reply;  // to the 0x8F frame: the ACK, then the status
  int result;
};

TEST(FlashEraser, StatusByteDecidesTheResult) {
  const std::vector<EraseCase> cases = {
      {"erased", 2, {kAck, kAck}, 0},
      {"status NAK", 2, {kAck, kNak}, 78},
      {"other status", 2, {kAck, 0x41}, 65},
      {"a NAK to the command still waits for the status", 2, {kNak, kAck}, 0},
      {"silent", 2, {}, -1},
      {"kind 4 waits for its status like every kind", 4, {kAck, kNak}, 78},
      {"kind 4 erased", 4, {kAck, kAck}, 0},
      {"kind 4 silent", 4, {}, -1},
  };
  StopRequest stop;
  testing::VirtualClockScope clock;
  for (const EraseCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = std::make_shared<FakeLine>();
    line->onWrite = [&c](FakeLine& l, const Bytes& b) {
      if (testing::IsFrame(b, 0x8F)) l.Queue(c.reply);
    };
    const TargetKindRow* row = FindTargetKind(c.kind);
    ASSERT_NE(row, nullptr);
    BrontalIO link("COM1", testing::FakePortFactory(line), stop, 0, 0);
    FlashMemT eraser(link);
    const int64_t before = testing::VirtualNowUs();
    EXPECT_EQ(eraser.Erase(*row), c.result);
    EXPECT_EQ(link.receiveDeadline, 10);
    ASSERT_EQ(line->Writes().size(), 1u);
    EXPECT_EQ(line->Writes()[0], (Bytes{0x02, 0x00, 0x8F, 0x00, 0x8F, 0x03}));
    // A silent board is given 20 reads of 30 s before the erase counts as failed.
    if (c.result == -1) {
      EXPECT_GE(testing::VirtualNowUs() - before, 600'000'000);
    }
  }
}

}  // namespace
}  // namespace vadra
