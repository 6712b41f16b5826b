// EraseFlash: kind 10's two commands, the status byte of the others, and a
// monitor that is not running.
#include <gtest/gtest.h>

#include <optional>

#include "fake_target.h"
#include "vadra/base/result_printing.h"
#include "vadra/load/flash_program.h"

namespace vadra {
namespace {

using testing::FakeSession;
using testing::FakeTarget;
using testing::SentFrame;

std::vector<uint8_t> Commands(const FakeTarget& fake) {
  std::vector<uint8_t> out;
  for (const auto& f : fake.frames) out.push_back(f.command);
  return out;
}

struct EraseCase {
  const char* name;
  int kind;
  std::vector<uint8_t> reply87;  // kind 10 only
  std::vector<uint8_t> reply8F;  // ACK and status for the other kinds
  std::optional<LoadError> failure;  // none: erased
  std::vector<uint8_t> commands;
};

TEST(EraseFlashTest, Table) {
  const EraseCase cases[] = {
      {"kind 10 erased", 10, {0x06}, {0x06}, std::nullopt, {0x87, 0x8F}},
      {"kind 10 NAK to 0x87", 10, {0x15}, {0x06}, LoadError::kEraseStartFailed, {0x87}},
      {"kind 10 NAK to 0x8F", 10, {0x06}, {0x15}, LoadError::kChipEraseFailed, {0x87, 0x8F}},
      {"kind 9 status ACK", 9, {}, {0x06, 0x06}, std::nullopt, {0x8F}},
      {"kind 2 status NAK", 2, {}, {0x06, 0x15}, LoadError::kEraseFailed, {0x8F}},
      // A garbled status leaves the erase unknown: erased again, within the retries.
      {"kind 2 other status", 2, {}, {0x06, 'x'}, LoadError::kEraseFailed, {0x8F, 0x8F, 0x8F, 0x8F}},
      {"kind 4 status ACK", 4, {}, {0x06, 0x06}, std::nullopt, {0x8F}},
      {"kind 4 status NAK", 4, {}, {0x06, 0x15}, LoadError::kEraseFailed, {0x8F}},
  };
  for (const EraseCase& c : cases) {
    FakeTarget fake(c.kind);
    FakeSession s(fake);
    fake.respond = [&](const SentFrame& f, size_t) { return f.command == 0x87 ? c.reply87 : c.reply8F; };
    const EraseResult r = EraseFlash(s.session);
    EXPECT_EQ(r.ok(), !c.failure) << c.name << ": " << r.reason();
    if (c.failure) {
      EXPECT_EQ(r, *c.failure) << c.name;
    }
    EXPECT_EQ(r.reason().empty(), !c.failure) << c.name << ": " << r.reason();
    EXPECT_EQ(Commands(fake), c.commands) << c.name;
  }
}

TEST(EraseFlashTest, MonitorNotRunningFailsAndSendsNothing) {
  FakeTarget fake(9);
  FakeSession s(fake, false);
  EXPECT_EQ(EraseFlash(s.session), LoadError::kMonitorNotRunning);
  EXPECT_TRUE(fake.frames.empty());
}

}  // namespace
}  // namespace vadra
