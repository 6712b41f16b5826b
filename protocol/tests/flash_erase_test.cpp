// The eraser's status wait: one 0x8F frame, the ACK waits, then the status byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fake_port.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/link/stop.h"
#include "vadra/protocol/connect.h"
#include "vadra/protocol/chip_eraser.h"
#include "vadra/base/result_printing.h"

namespace vadra {
namespace {

using testing::Bytes;
using testing::FakeLine;

struct EraseCase {
  std::string name;
  int kind;
  Bytes reply;  // to the 0x8F frame: the ACK, then the status
  std::optional<ProtocolError> failure;  // none: erased
  bool answersPings = false;  // an idle monitor's ACK to the ping 05 0A 14 28
};

TEST(FlashEraser, StatusByteDecidesTheResult) {
  const std::vector<EraseCase> cases = {
      {"erased", 2, {kAck, kAck}, std::nullopt},
      {"status NAK", 2, {kAck, kNak}, ProtocolError::kEraseRefused},
      {"other status", 2, {kAck, 0x41}, ProtocolError::kUnexpectedEraseStatus},
      {"a NAK to the command still waits for the status", 2, {kNak, kAck}, std::nullopt},
      {"silent", 2, {}, ProtocolError::kNoEraseStatus},
      {"kind 4 waits for its status like every kind", 4, {kAck, kNak}, ProtocolError::kEraseRefused},
      {"kind 4 erased", 4, {kAck, kAck}, std::nullopt},
      {"kind 4 silent", 4, {}, ProtocolError::kNoEraseStatus},
      {"ACK and status lost: the monitor answers a ping at once", 2, {}, ProtocolError::kEraseStatusLost, true},
  };
  StopRequest stop;
  testing::VirtualClockScope clock;
  for (const EraseCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = std::make_shared<FakeLine>();
    line->onWrite = [&c](FakeLine& l, const Bytes& b) {
      if (testing::IsFrame(b, 0x8F)) l.Queue(c.reply);
      if (c.answersPings && b == Bytes{0x05, 0x0A, 0x14, 0x28}) l.Queue({kAck});
    };
    const TargetKindRow* row = FindTargetKind(c.kind);
    ASSERT_NE(row, nullptr);
    MonitorLink link("COM1", testing::FakePortFactory(line), stop, 0, 0);
    ChipEraser eraser(link);
    const int64_t before = testing::VirtualNowUs();
    const auto r = eraser.Erase(*row, ChipEraser::StatusWait::kProbing);
    EXPECT_EQ(r.ok(), !c.failure) << r.reason();
    if (c.failure) {
      EXPECT_EQ(r, *c.failure);
    }
    EXPECT_EQ(link.receiveDeadline, 10);
    ASSERT_GE(line->Writes().size(), 1u);
    EXPECT_EQ(line->Writes()[0], (Bytes{0x02, 0x00, 0x8F, 0x00, 0x8F, 0x03}));
    // A read of 30 s without the status is followed by one ping: a busy
    // monitor holds it, an idle one answers at once.
    const bool probed = c.failure == ProtocolError::kNoEraseStatus || c.failure == ProtocolError::kEraseStatusLost;
    ASSERT_EQ(line->Writes().size(), probed ? 2u : 1u);
    if (probed) {
      EXPECT_EQ(line->Writes()[1], (Bytes{0x05, 0x0A, 0x14, 0x28}));
    }
    // A silent board is given 20 reads of 30 s before the erase counts as
    // failed; a lost status shows after the first.
    if (c.failure == ProtocolError::kNoEraseStatus) {
      EXPECT_GE(testing::VirtualNowUs() - before, 600'000'000);
    }
    if (c.failure == ProtocolError::kEraseStatusLost) {
      EXPECT_LT(testing::VirtualNowUs() - before, 40'000'000);
    }
  }
}

// A board's own monitor: nothing but the 0x8F frame goes out while the chip
// erases, however long the status takes; one ping only after the whole wait.
TEST(FlashEraser, QuietWaitSendsNothingIntoTheErase) {
  struct QuietCase {
    std::string name;
    Bytes reply;
    std::optional<ProtocolError> failure;  // none: erased
    bool answersPings;
    bool pinged;  // the one ping after the whole wait went out
  };
  const std::vector<QuietCase> cases = {
      {"erased", {kAck, kAck}, std::nullopt, true, false},
      {"status NAK", {kAck, kNak}, ProtocolError::kEraseRefused, true, false},
      {"silent, and no answer to the ping after the wait", {}, ProtocolError::kNoEraseStatus, false, true},
      {"silent, the ping after the wait answered: the status was lost", {}, ProtocolError::kEraseStatusLost, true, true},
  };
  StopRequest stop;
  testing::VirtualClockScope clock;
  for (const QuietCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = std::make_shared<FakeLine>();
    line->onWrite = [&c](FakeLine& l, const Bytes& b) {
      if (testing::IsFrame(b, 0x8F)) l.Queue(c.reply);
      if (c.answersPings && b == Bytes{0x05, 0x0A, 0x14, 0x28}) l.Queue({kAck});
    };
    MonitorLink link("COM1", testing::FakePortFactory(line), stop, 0, 0);
    ChipEraser eraser(link);
    const int64_t before = testing::VirtualNowUs();
    const auto r = eraser.Erase(*FindTargetKind(9), ChipEraser::StatusWait::kQuiet);
    EXPECT_EQ(r.ok(), !c.failure) << r.reason();
    if (c.failure) {
      EXPECT_EQ(r, *c.failure);
    }
    EXPECT_EQ(link.receiveDeadline, 10);
    ASSERT_EQ(line->Writes().size(), c.pinged ? 2u : 1u);
    EXPECT_EQ(line->Writes()[0], (Bytes{0x02, 0x00, 0x8F, 0x00, 0x8F, 0x03}));
    if (c.pinged) {
      EXPECT_EQ(line->Writes()[1], (Bytes{0x05, 0x0A, 0x14, 0x28}));
      EXPECT_GE(testing::VirtualNowUs() - before, 600'000'000);
    }
  }
}

}  // namespace
}  // namespace vadra
