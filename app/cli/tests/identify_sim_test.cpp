// --identify's questions on a board whose monitor already runs, in-process
// on the bit-level line (where, unlike a pty, the line's rate tells a
// running monitor from the boot firmware): our own monitor is asked its
// offers and one checksum per sector, which match what the flash holds; a
// monitor we did not write is sent nothing beyond the connect. Neither
// changes the flash.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recording_view.h"
#include "rom_fixture.h"
#include "simulated_choice.h"
#include "simulated_load.h"
#include "vadra/monitors/monitor_images.h"
#include "vadra/sim/simulated_target.h"

namespace vadra {
namespace {

constexpr int kKind = 2;

uint32_t Crc32(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::vector<uint8_t> Flash(sim::SimulatedTarget& target) {
  const auto [first, size] = sim::Board::FlashOf(kKind);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(target.board().Peek(first, size, bytes));
  return bytes;
}

// The bytes the loader put on the line from transcript event `from` on.
std::vector<uint8_t> SentSince(const sim::SimulatedTarget& target, size_t from) {
  std::vector<uint8_t> sent;
  const std::vector<sim::LineEvent> events = target.Transcript();
  for (size_t i = from; i < events.size(); ++i) {
    if (events[i].kind == sim::LineEvent::Kind::Sent && events[i].side == sim::LineSide::Loader)
      sent.insert(sent.end(), events[i].bytes.begin(), events[i].bytes.end());
  }
  return sent;
}

bool HasFrame(const std::vector<uint8_t>& bytes, uint8_t command) {
  for (size_t i = 0; i + 2 < bytes.size(); ++i)
    if (bytes[i] == 0x02 && bytes[i + 1] == 0x00 && bytes[i + 2] == command) return true;
  return false;
}

class IdentifyRunningMonitor : public ::testing::Test {
 protected:
  // A board of kind 2 whose monitor (given, or ours) a whole load left running.
  void LoadFirst(std::shared_ptr<const std::string> ownMonitor) {
    sim::SimulatedTargetOptions options;
    options.board.kind = kKind;
    options.board.monitor = ownMonitor ? sim::MonitorModel::Behavioural : sim::MonitorModel::Executed;
    options.board.eraseMs = 200;
    options.board.sectorEraseMs = 50;
    target_ = std::make_unique<sim::SimulatedTarget>(options);
    choice_ = testing::SimulatedChoice(kKind, *target_);
    choice_.monitorImage = std::move(ownMonitor);
    const auto dir = std::filesystem::temp_directory_path() / ("vadra_identify_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    rom_ = testing::WriteRomFile((dir / "vadra.rom").string(), sim::Board::FlashOf(kKind).first, 4096);
    testing::RecordingView view;
    ASSERT_EQ(testing::RunOneLoad(view, choice_, rom_).outcome, LoadOutcome::Done);
    ASSERT_EQ(target_->State().phase, sim::BoardPhase::Monitor);
  }
  LoadReport Identify() {
    testing::RecordingView view;
    LoadMode mode;
    mode.kind = LoadMode::Kind::kIdentify;
    return testing::RunOneLoad(view, choice_, rom_, std::chrono::seconds(60), mode);
  }

  std::unique_ptr<sim::SimulatedTarget> target_;
  LoadChoice choice_;
  std::string rom_;
};

TEST_F(IdentifyRunningMonitor, OurMonitorGivesItsOffersAndTheFlashSectorChecksums) {
  LoadFirst(nullptr);
  const std::vector<uint8_t> before = Flash(*target_);
  const uint32_t erases = target_->State().erases;
  const LoadReport report = Identify();
  ASSERT_EQ(report.outcome, LoadOutcome::Done) << report.reason;
  ASSERT_TRUE(report.identity);
  const BoardIdentity& id = *report.identity;
  EXPECT_TRUE(id.monitorRunning);
  EXPECT_TRUE(id.ourMonitor);
  EXPECT_EQ(id.monitorBaud, 38400);
  EXPECT_TRUE(id.offersAnswered);
  EXPECT_NE(id.offersFlags & MonitorOffers::kChecksum, 0);
  EXPECT_EQ(id.note, "");
  // The chip's bottom boot-block map over its 512 KB, each sum the flash's own.
  ASSERT_EQ(id.sectors.size(), 11u);
  const uint32_t base = sim::Board::FlashOf(kKind).first;
  uint32_t next = base;
  for (const SectorChecksum& s : id.sectors) {
    EXPECT_EQ(s.first, next);
    const std::vector<uint8_t> bytes(before.begin() + (s.first - base), before.begin() + (s.first - base + s.size));
    EXPECT_EQ(s.crc, Crc32(bytes)) << std::hex << s.first;
    next = s.first + s.size;
  }
  EXPECT_EQ(next, base + 0x80000);
  EXPECT_EQ(id.sectors[0].size, 0x4000u);
  EXPECT_EQ(Flash(*target_), before);
  EXPECT_EQ(target_->State().erases, erases);
  EXPECT_EQ(report.flashState, "flash untouched");
}

TEST_F(IdentifyRunningMonitor, AMonitorWeDidNotWriteIsAskedNothingMore) {
  LoadFirst(std::make_shared<const std::string>(FindTargetKind(kKind)->monitor->text));
  const std::vector<uint8_t> before = Flash(*target_);
  const size_t from = target_->Transcript().size();
  const LoadReport report = Identify();
  ASSERT_EQ(report.outcome, LoadOutcome::Done) << report.reason;
  ASSERT_TRUE(report.identity);
  EXPECT_TRUE(report.identity->monitorRunning);
  EXPECT_FALSE(report.identity->ourMonitor);
  EXPECT_FALSE(report.identity->offersAnswered);
  EXPECT_TRUE(report.identity->sectors.empty());
  const std::vector<uint8_t> sent = SentSince(*target_, from);
  for (uint8_t command : {0x8A, 0x8B, 0x80, 0x81, 0x83, 0x84, 0x8F}) EXPECT_FALSE(HasFrame(sent, command)) << command;
  EXPECT_EQ(Flash(*target_), before);
}

}  // namespace
}  // namespace vadra
