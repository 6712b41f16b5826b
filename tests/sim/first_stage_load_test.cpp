// The monitor download through the first stage against the simulated board:
// what goes at the boot rate is the stage alone, the monitor follows at
// 57600 and runs (as code, or as the board's model of it); --no-fast keeps
// the whole download; a stage that does not answer leaves the download to
// the boot firmware, and a port that cannot go to 57600 finishes at 9600
// through the stage.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "simulated_choice.h"
#include "vadra/app/load_choice.h"
#include "vadra/base/result_printing.h"
#include "vadra/link/stop.h"
#include "vadra/load/monitor_download.h"
#include "vadra/monitors/first_stage.h"
#include "vadra/protocol/connect.h"
#include "vadra/sim/simulated_target.h"

namespace vadra {
namespace {

class QuietView : public LoadView {
 public:
  void ToggleActivityLamp() override {}
  void SetProgressPosition(int32_t position) override { last = position; }
  int32_t ProgressMaximum() const override { return 160; }
  void EnableRestartButton() override {}
  int32_t last = 0;
};

// The 0x81 frames the loader sent at `baud` after event `from`, as address
// and data length, and whether anything at all went at 57600.
struct Sent {
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  size_t bytesAt57600 = 0;
};
Sent SentAfter(const sim::SimulatedTarget& target, size_t from, uint32_t baud) {
  Sent out;
  const std::vector<sim::LineEvent> events = target.Transcript();
  for (size_t i = from; i < events.size(); ++i) {
    const sim::LineEvent& e = events[i];
    if (e.kind != sim::LineEvent::Kind::Sent || e.side != sim::LineSide::Loader) continue;
    if (e.format.baud == 57600) out.bytesAt57600 += e.bytes.size();
    const auto& b = e.bytes;
    if (e.format.baud != baud || b.size() < 8 || b[0] != 0x02 || b[1] != 0x00 || b[2] != 0x81) continue;
    const uint32_t address = uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7];
    out.writes.push_back({address, uint32_t(b[3]) - 4});
  }
  return out;
}

// One board and one session; Connect and Download as a Start makes them.
struct Download {
  explicit Download(int kind, sim::SimulatedTargetOptions options = {}, bool fast = true,
                    PortDriverFactory factory = {})
      : target([&] {
          options.board.kind = kind;
          return options;
        }()),
        choice([&] {
          LoadChoice c = testing::SimulatedChoice(kind, target);
          c.fast = fast;
          if (factory) c.driverFactory = factory;
          return c;
        }()),
        session(LinkSettingsOf(choice), stop, LoadOptionsOf(choice), &view) {}

  ::testing::AssertionResult Connect() {
    const ConnectResult c = ConnectTarget(session.board);
    if (!(c == Found::kBootFirmware)) return ::testing::AssertionFailure() << "connect: " << c.reason();
    afterConnect = target.Transcript().size();
    framesAfterConnect = target.State().framesHandled;
    return ::testing::AssertionSuccess();
  }

  sim::SimulatedTarget target;
  LoadChoice choice;
  StopRequest stop;
  QuietView view;
  LoadPass session;
  size_t afterConnect = 0;
  uint32_t framesAfterConnect = 0;
};

class FirstStageLoad : public ::testing::TestWithParam<int> {};

TEST_P(FirstStageLoad, SendsOnlyTheStageAtTheBootRateAndTheMonitorRuns) {
  const int kind = GetParam();
  const FirstStageImage* stage = FirstStageFor(kind);
  ASSERT_NE(stage, nullptr);
  for (sim::MonitorModel model : {sim::MonitorModel::Executed, sim::MonitorModel::Behavioural}) {
    SCOPED_TRACE(model == sim::MonitorModel::Executed ? "executed" : "behavioural");
    sim::SimulatedTargetOptions options;
    options.board.monitor = model;
    Download d(kind, options);
    ASSERT_TRUE(d.Connect());
    const DownloadResult r = DownloadMonitor(d.session);
    ASSERT_TRUE(r.ok()) << r.reason();
    EXPECT_EQ(d.target.State().phase, sim::BoardPhase::Monitor);
    EXPECT_TRUE(d.target.State().monitorRunning);
    EXPECT_TRUE(d.session.path.firstStageNote.empty()) << d.session.path.firstStageNote;
    EXPECT_EQ(d.view.last, 160) << "the bar ends full";

    const Sent sent = SentAfter(d.target, d.afterConnect, 9600);
    uint32_t stageBytes = 0;
    for (const auto& [address, n] : sent.writes) {
      EXPECT_GE(address, stage->address);
      EXPECT_LE(address + n, stage->address + stage->bytes.size()) << "a write at 9600 beyond the first stage";
      stageBytes += n;
    }
    EXPECT_EQ(stageBytes, stage->bytes.size());
    EXPECT_GT(sent.bytesAt57600, 3000u) << "the monitor goes at 57600";
  }
}

// A line that spoils every long W frame: the run goes on in smaller frames,
// its sendings again are counted, and the monitor still starts proven.
TEST(FirstStageLoad, ALineThatSpoilsLongFramesGetsTheMonitorInSmallerOnes) {
  for (int kind : {2, 8}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    Download d(kind);
    ASSERT_TRUE(d.Connect());
    size_t lost = 0;
    d.target.line().SetLostSends(sim::Direction::LoaderToBoard, [&lost](const uint8_t* data, size_t n) {
      const bool longWrite = n > 300 && data[0] == 0x01 && data[2] == 'W';
      lost += longWrite;
      return longWrite;
    });
    const DownloadResult r = DownloadMonitor(d.session);
    ASSERT_TRUE(r.ok()) << r.reason();
    EXPECT_TRUE(d.target.State().monitorRunning);
    EXPECT_GT(lost, 0u);
    // Of each W lost whole, all sendings but its first are resends.
    EXPECT_GE(d.session.resends, lost * 4 / 5) << "every W sent again is a resend";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FirstStageLoad, ::testing::Range(1, 9),
                         [](const auto& info) { return "kind" + std::to_string(info.param); });

TEST(FirstStageLoad, NoFastKeepsTheWholeDownloadAtTheBootRate) {
  Download d(2, {}, /*fast=*/false);
  ASSERT_TRUE(d.Connect());
  ASSERT_TRUE(DownloadMonitor(d.session).ok());
  const Sent sent = SentAfter(d.target, d.afterConnect, 9600);
  uint32_t bytes = 0;
  for (const auto& [address, n] : sent.writes) {
    EXPECT_LT(address, FirstStageFor(2)->address) << "no first stage";
    bytes += n;
  }
  EXPECT_EQ(bytes, 3344u) << "the whole default monitor";
  EXPECT_EQ(sent.bytesAt57600, 0u);
}

// The board refuses the call (answers NAK, does not run the stage): the boot
// firmware still listens, and takes the whole monitor.
TEST(FirstStageLoad, AStageThatDoesNotRunLeavesTheWholeDownloadToTheBootFirmware) {
  uint32_t framesBeforeStage = 0;
  {
    Download probe(2);
    ASSERT_TRUE(probe.Connect());
    framesBeforeStage = probe.framesAfterConnect;
  }
  const uint32_t stageFrames = uint32_t((FirstStageFor(2)->bytes.size() + kMaxChunk - 1) / kMaxChunk);
  sim::SimulatedTargetOptions options;
  options.board.nakFrames = {framesBeforeStage + stageFrames + 1};  // the call
  Download d(2, options);
  ASSERT_TRUE(d.Connect());
  const DownloadResult r = DownloadMonitor(d.session);
  ASSERT_TRUE(r.ok()) << r.reason();
  EXPECT_EQ(d.session.path.firstStageNote,
            "first stage did not answer: the monitor was downloaded whole at 9600 baud");
  EXPECT_EQ(d.target.State().phase, sim::BoardPhase::Monitor);
  uint32_t bytes = 0;
  for (const auto& [address, n] : SentAfter(d.target, d.afterConnect, 9600).writes)
    if (address < FirstStageFor(2)->address) bytes += n;
  EXPECT_EQ(bytes, 3344u);
}

// A port driver that cannot be set to 57600, as some adapters.
class No57600 : public PortDriver {
 public:
  explicit No57600(std::unique_ptr<PortDriver> inner) : inner_(std::move(inner)) {}
  Result<void, LinkError> Open(const std::string& device) override { return inner_->Open(device); }
  Result<void, LinkError> Configure(const LineSettings& s) override {
    if (s.baudRate == 57600) return Fail(LinkError::kSettingRefused, "57600 not supported");
    return inner_->Configure(s);
  }
  Result<void, LinkError> Write(const uint8_t* data, size_t n, std::chrono::milliseconds bound) override {
    return inner_->Write(data, n, bound);
  }
  size_t Read(uint8_t* dest, size_t max) override { return inner_->Read(dest, max); }
  bool WaitReadable(std::chrono::microseconds bound) override { return inner_->WaitReadable(bound); }
  Result<void, LinkError> Purge(bool input, bool output) override { return inner_->Purge(input, output); }
  Result<void, LinkError> SetBreak(bool on) override { return inner_->SetBreak(on); }
  Result<void, LinkError> Close() override { return inner_->Close(); }

 private:
  std::unique_ptr<PortDriver> inner_;
};

TEST(FirstStageLoad, APortWithout57600FinishesThroughTheStageAtTheBootRate) {
  sim::SimulatedTargetOptions options;
  sim::SimulatedTarget* target = nullptr;
  Download d(2, options, true, [&target](const std::string& name, const StopRequest& stop) {
    return std::unique_ptr<PortDriver>(new No57600(target->DriverFactory()(name, stop)));
  });
  target = &d.target;
  ASSERT_TRUE(d.Connect());
  const DownloadResult r = DownloadMonitor(d.session);
  ASSERT_TRUE(r.ok()) << r.reason();
  EXPECT_EQ(d.session.path.firstStageNote,
            "first stage did not answer at 57600 baud: the monitor went through it at 9600 baud");
  EXPECT_EQ(d.target.State().phase, sim::BoardPhase::Monitor);
  const Sent sent = SentAfter(d.target, d.afterConnect, 9600);
  EXPECT_EQ(sent.bytesAt57600, 0u);
  for (const auto& [address, n] : sent.writes) EXPECT_GE(address, FirstStageFor(2)->address);
}

}  // namespace
}  // namespace vadra
