// The load sequence over scripted stages: every row of the state table, the
// second press, the guards that keep two stages off the link, the automatic
// press, the attempt limit and Exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "recording_view.h"
#include "scripted_results.h"
#include "vadra/app/load_controller.h"
#include "vadra/app/status_texts.h"
#include "vadra/link/port_driver.h"
#include "vadra/link/stop.h"
#include "vadra/protocol/monitor_link.h"
#include "vadra/app/load_choice.h"

namespace vadra {

void PrintTo(LoadState state, std::ostream* os) { *os << LoadStateName(state); }

namespace {

using namespace std::chrono_literals;
using testing::RecordingView;

// A port that never answers. It counts its own end, so a test sees when the
// session let go of it.
class CountingDriver : public PortDriver {
 public:
  CountingDriver(std::atomic<int>& released, const StopRequest& stop) : released_(released), stop_(stop) {}
  ~CountingDriver() override { ++released_; }
  Result<void, LinkError> Open(const std::string&) override { return {}; }
  Result<void, LinkError> Configure(const LineSettings&) override { return {}; }
  Result<void, LinkError> Write(const uint8_t*, size_t, std::chrono::milliseconds) override { return {}; }
  size_t Read(uint8_t*, size_t) override { return 0; }
  bool WaitReadable(std::chrono::microseconds bound) override {
    stop_.PauseFor(bound);
    return false;
  }
  Result<void, LinkError> Purge(bool, bool) override { return {}; }
  Result<void, LinkError> SetBreak(bool) override { return {}; }
  Result<void, LinkError> Close() override { return {}; }

 private:
  std::atomic<int>& released_;
  const StopRequest& stop_;
};

// Stage results on cue, and what was called.
// The default kind (9) with the operator's word that its monitor reads, so
// a load shows its verify as the state table has it.
LoadChoice ReadingMonitor() {
  LoadChoice c;
  c.verifyUnknownRead = true;
  return c;
}

struct Script {
  int connect = 1, download = 0, erase = 0, program = 0, verify = 0, read = 0, lines = 12;
  // Programming that ends asks for Restart Receiver, as the real one does
  // once its last block is written.
  bool programAsksRestart = false;
  bool fileOk = true, portOk = true;
  uint64_t bytes = 4096;  // what a programming that ends confirms
  std::atomic<int> connects{0}, downloads{0}, erases{0}, programs{0}, verifies{0}, restarts{0}, releases{0},
      checks{0};
  // The last connect was told programming follows (it may then go on
  // through our monitor left running).
  std::atomic<bool> programmingFollowsAtConnect{false};
  std::atomic<bool> repairAsked{true};  // the session choice verify saw
  std::atomic<bool> programming{false};
  std::atomic<int> connectsWhileProgramming{0};
  // When set, the named stage waits for the session's stop request instead
  // of returning.
  std::string hangIn;
  std::string programmedPath;  // the image programming was handed

  // True when the stage was held until the stop came.
  bool Hang(const LoadPass& session, const char* stage) {
    if (hangIn != stage) return false;
    while (!session.board.stop.Requested()) session.board.stop.PauseMs(60'000);
    return true;
  }

  // What the real connect does first: takes the port.
  void OpenLink(LoadPass& session) {
    session.Release();
    PortDriverFactory factory = [this](const std::string&, const StopRequest& stop) {
      return std::make_unique<CountingDriver>(releases, stop);
    };
    std::string reason;
    session.board.link = OpenMonitorLink(session.board.settings.port, factory, session.board.stop, 0, 0, reason);
    ASSERT_NE(session.board.link, nullptr) << reason;
  }

  LoadStages Stages() {
    LoadStages s;
    s.connectTarget = [this](LoadPass& t) -> ConnectResult {
      ++connects;
      programmingFollowsAtConnect = t.programmingFollows;
      if (programming) ++connectsWhileProgramming;
      if (!portOk) return Fail(ProtocolError::kPortUnusable, "port /dev/ttyS0 is in use");
      OpenLink(t);
      if (Hang(t, "connect")) return Fail(ProtocolError::kNoAnswer, "stopped");
      return testing::ConnectOf(connect);
    };
    s.downloadMonitor = [this](LoadPass& t) -> DownloadResult {
      ++downloads;
      if (Hang(t, "download")) return Fail(LoadError::kBlockFailed, "stopped");
      return testing::DownloadOf(download);
    };
    s.checkRomFile = [this](const std::string& path, const TargetKindRow& row, const RomInput&,
                            const std::optional<AddressWindow>&) {
      ++checks;
      RomCheck check;
      check.ok = fileOk;
      check.image.path = path;
      check.image.romPath = row.romPath;
      check.image.lines = lines;
      check.flatBlocks = 4;
      if (!fileOk) check.error = {3, "checksum mismatch"};
      return check;
    };
    s.eraseFlash = [this](LoadPass& t) -> EraseResult {
      ++erases;
      if (Hang(t, "erase")) return Fail(LoadError::kEraseFailed, "stopped");
      return testing::EraseOf(erase);
    };
    s.programRomFile = [this](LoadPass& t, const RomImage& rom) -> ProgramResult {
      ++programs;
      programmedPath = rom.path;
      programming = true;
      t.board.stop.PauseMs(20);
      const bool stopped = Hang(t, "program");
      programming = false;
      if (stopped) return Fail(LoadError::kBlockFailed, "stopped");
      if (program == 0) t.bytesProgrammed += bytes;
      if (program == 0 && programAsksRestart) t.EnableRestart();
      return testing::ProgramOf(program);
    };
    s.verifyFlash = [this](LoadPass& t, const RomImage&) -> VerifyResult {
      ++verifies;
      repairAsked = t.options.repair;
      return testing::VerifyOf(verify, "16 bytes differ from the ROM file at 0x400010..0x40001F");
    };
    s.readMemory = [this](LoadPass&, uint32_t address, uint32_t length,
                          std::vector<uint8_t>& out) -> ReadResult {
      if (read != 0) return testing::ReadOf(read, "no answer to the read of 0x400000");
      for (uint32_t i = 0; i < length; ++i) out.push_back(static_cast<uint8_t>(address + i));
      return {};
    };
    s.restartReceiver = [this](LoadPass&) {
      ++restarts;
      return true;
    };
    return s;
  }
};

// The fixture gives each test a new script and view, so counts and records start empty. script
// comes first and is therefore destroyed last.
class ControllerTest : public ::testing::Test {
 protected:
  Script script;
  RecordingView view{20ms};
};

namespace st = status;

struct Row {
  const char* name;
  int connect, download, erase, program;
  bool fileOk, portOk;
  std::vector<std::string> tail;  // statuses after "Connecting to target ....."
  const char* lamps;
  bool start;
  LoadOutcome outcome;
  LoadState rest;  // where the sequence comes to rest
  int erases;
  int verify = 0;  // the verify stage's code
};

TEST_F(ControllerTest, EveryFinalRowOfTheStateTable) {
  const std::string loading = "Loading vadra.rom";
  const std::vector<Row> rows = {
      {"no connection", -1, 0, 0, 0, true, true, {st::kTimeOut}, "WWWWWW", false,
       LoadOutcome::NoConnection, LoadState::kNoConnection, 0},
      {"port unusable", -1, 0, 0, 0, true, false, {st::kTimeOut}, "WWWWWW", false,
       LoadOutcome::PortUnusable, LoadState::kNoConnection, 0},
      {"monitor found", 2, 0, 0, 0, true, true, {st::kDaemonFound}, "GWWWWW", false,
       LoadOutcome::MonitorFound, LoadState::kMonitorFound, 0},
      // Our monitor left running by a load cut off: no download, the load goes on.
      {"our monitor left running", 3, 0, 0, 0, true, true,
       {st::kDemonResumed, st::kBlank, st::kErasing, st::kErased, loading, st::kVerifying, st::kCompleted},
       "GGGGGG", true, LoadOutcome::Done, LoadState::kCompleted, 1},
      {"download failed", 1, -104, 0, 0, true, true, {st::kLoadingDemon, st::kDownloadAborted},
       "GWWWWW", false, LoadOutcome::DownloadFailed, LoadState::kDownloadFailed, 0},
      {"erase -100", 1, 0, -100, 0, true, true,
       {st::kLoadingDemon, st::kDemonRunning, st::kBlank, st::kErasing, st::kEraseNotAvailable},
       "GGGWWW", false, LoadOutcome::EraseFailed, LoadState::kEraseFailed, 1},
      {"erase other", 1, 1, -104, 0, true, true,
       {st::kLoadingDemon, st::kDemonRunning, st::kBlank, st::kErasing, st::kEraseNotResponding},
       "GGGWWW", false, LoadOutcome::EraseFailed, LoadState::kEraseFailed, 1},
      {"program 1", 1, 0, 0, 1, true, true,
       {st::kLoadingDemon, st::kDemonRunning, st::kBlank, st::kErasing, st::kErased, loading,
        st::kDemonNotAvailable},
       "GGGGWW", true, LoadOutcome::ProgramFailed, LoadState::kLoadFailed, 1},
      {"program other", 1, 0, 0, -1, true, true,
       {st::kLoadingDemon, st::kDemonRunning, st::kBlank, st::kErasing, st::kErased, loading,
        st::kRomError},
       "GGGGWW", true, LoadOutcome::ProgramFailed, LoadState::kLoadFailed, 1},
      // Checked before the port is opened: the board is never spoken to.
      {"ROM file faulty", 1, 0, 0, 0, false, true, {st::kRomError}, "WWWWWW", true,
       LoadOutcome::RomFileFaulty, LoadState::kRefused, 0},
      {"done", 1, 0, 0, 0, true, true,
       {st::kLoadingDemon, st::kDemonRunning, st::kBlank, st::kErasing, st::kErased, loading,
        st::kVerifying, st::kCompleted},
       "GGGGGG", true, LoadOutcome::Done, LoadState::kCompleted, 1},
      // A monitor that reads nothing back: completed, and the report says so.
      {"done, not verifiable", 1, 0, 0, 0, true, true,
       {st::kLoadingDemon, st::kDemonRunning, st::kBlank, st::kErasing, st::kErased, loading,
        st::kVerifying, st::kCompleted},
       "GGGGGG", true, LoadOutcome::Done, LoadState::kCompleted, 1, 1},
      {"verify differs", 1, 0, 0, 0, true, true,
       {st::kLoadingDemon, st::kDemonRunning, st::kBlank, st::kErasing, st::kErased, loading,
        st::kVerifying, st::kRomError},
       "GGGGWW", true, LoadOutcome::VerifyFailed, LoadState::kLoadFailed, 1, -110},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Script s;
    s.connect = row.connect;
    s.download = row.download;
    s.erase = row.erase;
    s.program = row.program;
    s.fileOk = row.fileOk;
    s.portOk = row.portOk;
    s.verify = row.verify;
    RecordingView v(10ms);
    LoadController c(v, ReadingMonitor(), s.Stages());
    v.controller = &c;
    c.Start();
    ASSERT_TRUE(v.RunUntilEnded(10s));
    ASSERT_TRUE(c.WaitForWorkers(2s));
    EXPECT_EQ(c.State(), row.rest);

    std::vector<std::string> want = {st::kInitializing, st::kConnecting};
    want.insert(want.end(), row.tail.begin(), row.tail.end());
    EXPECT_EQ(v.Statuses(), want);
    EXPECT_EQ(v.Lamps(), row.lamps);
    EXPECT_EQ(v.StartEnabled(), row.start);
    EXPECT_EQ(v.RestartEnabled(), row.outcome == LoadOutcome::Done);
    ASSERT_EQ(v.Reports().size(), 1u);
    EXPECT_EQ(v.Reports()[0].outcome, row.outcome);
    EXPECT_EQ(s.erases, row.erases);
    EXPECT_EQ(s.connects, row.outcome == LoadOutcome::RomFileFaulty ? 0 : 1);
    EXPECT_EQ(s.downloads, row.connect == 1 && s.connects == 1 ? 1 : 0);
    EXPECT_EQ(s.programmingFollowsAtConnect, s.connects == 1);
    EXPECT_EQ(v.Reports()[0].found, row.connect == 3 ? "monitor-running" : row.connect == 2 ? "monitor"
                                    : row.connect == 1 && s.connects == 1 ? "boot-firmware" : "");
    if (row.outcome == LoadOutcome::PortUnusable) {
      EXPECT_EQ(v.Reports()[0].reason, "port /dev/ttyS0 is in use");
    }
    if (row.outcome == LoadOutcome::VerifyFailed) {
      EXPECT_EQ(v.Reports()[0].reason, "16 bytes differ from the ROM file at 0x400010..0x40001F");
      EXPECT_EQ(v.Reports()[0].result, -110);
    }
    EXPECT_EQ(s.verifies, s.programs.load() > 0 && row.program == 0 ? 1 : 0);
    if (row.outcome == LoadOutcome::RomFileFaulty) {
      EXPECT_EQ(v.Reports()[0].reason, "line 3: checksum mismatch");
      EXPECT_EQ(v.Reports()[0].result, -151);
    }
    // Programming is handed what the check read, with its progress maximum.
    const bool programmed = row.outcome == LoadOutcome::Done || row.outcome == LoadOutcome::ProgramFailed ||
                            row.outcome == LoadOutcome::VerifyFailed;
    EXPECT_EQ(s.programs, programmed ? 1 : 0);
    if (s.programs > 0) {
      EXPECT_EQ(s.programmedPath, "vadra.rom");
      EXPECT_EQ(v.RangeMax(), s.lines);
    }
    // A press at rest begins again exactly where Start was enabled again.
    c.Start();
    EXPECT_EQ(c.State(), row.start ? LoadState::kConnecting : row.rest);
    ASSERT_TRUE(c.Shutdown(2s));
  }
}

// The modes that replace erase-and-program after the monitor download: what
// each one runs, says and reports, and that erase-only and read need no ROM
// file (fileOk false is never looked at).
TEST_F(ControllerTest, ModesRunOnlyTheirOwnStage) {
  using K = LoadMode::Kind;
  struct ModeRow {
    const char* name;
    K kind;
    int erase, verify, read;
    bool fileOk, keepOk;
    std::vector<std::string> tail;  // statuses after " "
    LoadOutcome outcome;
    LoadState rest;
    int erases, verifies;
    const char* reason;
  };
  const std::vector<ModeRow> rows = {
      {"erase only", K::kEraseOnly, 0, 0, 0, false, true, {st::kErasing, st::kErased}, LoadOutcome::Done,
       LoadState::kModeCompleted, 1, 0, ""},
      {"erase only fails", K::kEraseOnly, -104, 0, 0, false, true, {st::kErasing, st::kEraseNotResponding},
       LoadOutcome::EraseFailed, LoadState::kEraseFailed, 1, 0, ""},
      {"verify only", K::kVerifyOnly, 0, 0, 0, true, true, {st::kVerifying, st::kVerifyCompleted},
       LoadOutcome::Done, LoadState::kModeCompleted, 0, 1, ""},
      {"verify only differs", K::kVerifyOnly, 0, -110, 0, true, true, {st::kVerifying, st::kRomError},
       LoadOutcome::VerifyFailed, LoadState::kLoadFailed, 0, 1,
       "16 bytes differ from the ROM file at 0x400010..0x40001F"},
      // Nothing compared is no proof here.
      {"verify only, no read", K::kVerifyOnly, 0, 1, 0, true, true, {st::kVerifying, st::kRomError},
       LoadOutcome::VerifyFailed, LoadState::kLoadFailed, 0, 1, "not verified (the monitor offers no read)"},
      {"read", K::kRead, 0, 0, 0, false, true, {st::kReading, st::kReadCompleted}, LoadOutcome::Done,
       LoadState::kModeCompleted, 0, 0, ""},
      {"read unanswered", K::kRead, 0, 0, -111, false, true, {st::kReading, st::kReadError},
       LoadOutcome::ReadFailed, LoadState::kLoadFailed, 0, 0, "no answer to the read of 0x400000"},
      {"read not kept", K::kRead, 0, 0, 0, false, false, {st::kReading, st::kReadError}, LoadOutcome::ReadFailed,
       LoadState::kLoadFailed, 0, 0, "cannot write out.srec: No space left on device"},
  };
  for (const ModeRow& row : rows) {
    SCOPED_TRACE(row.name);
    Script s;
    s.erase = row.erase;
    s.verify = row.verify;
    s.read = row.read;
    s.fileOk = row.fileOk;
    RecordingView v(10ms);
    LoadController c(v, {}, s.Stages());
    v.controller = &c;
    std::vector<uint8_t> kept;
    LoadMode mode{row.kind, 0x400000, 300, [&](const std::vector<uint8_t>& bytes, std::string& reason) {
                    kept = bytes;
                    reason = "cannot write out.srec: No space left on device";
                    return row.keepOk;
                  }};
    c.SetMode(mode);
    c.Start();
    ASSERT_TRUE(v.RunUntilEnded(10s));
    ASSERT_TRUE(c.WaitForWorkers(2s));
    EXPECT_EQ(c.State(), row.rest);
    ASSERT_TRUE(c.Shutdown(2s));

    std::vector<std::string> want = {st::kInitializing, st::kConnecting, st::kLoadingDemon, st::kDemonRunning,
                                     st::kBlank};
    want.insert(want.end(), row.tail.begin(), row.tail.end());
    EXPECT_EQ(v.Statuses(), want);
    ASSERT_EQ(v.Reports().size(), 1u);
    EXPECT_EQ(v.Reports()[0].outcome, row.outcome);
    EXPECT_EQ(v.Reports()[0].reason, row.outcome == LoadOutcome::Done ? "" : row.reason);
    EXPECT_EQ(s.erases, row.erases);
    EXPECT_EQ(s.verifies, row.verifies);
    EXPECT_EQ(s.programs, 0);
    EXPECT_EQ(s.checks, row.kind == K::kVerifyOnly ? 1 : 0);
    // Only a load goes on through a monitor an earlier one left running.
    EXPECT_FALSE(s.programmingFollowsAtConnect);
    // ROM File Selected means a file that passed its check: none was read
    // for an erase or a read.
    EXPECT_EQ(v.Lamps()[2], row.kind == K::kVerifyOnly ? 'G' : 'W');
    if (row.verifies > 0) {
      EXPECT_FALSE(s.repairAsked) << "a check of the flash must not program it";
    }
    if (row.kind == K::kRead && row.read == 0) {
      ASSERT_EQ(kept.size(), 300u);
      EXPECT_EQ(kept[0], 0x00);
      EXPECT_EQ(kept[299], static_cast<uint8_t>(0x400000 + 299));
    }
  }
}

// Runs a complete load and then one that ends at the connect on the same controller, to show that
// neither bytes nor stage times are carried over into the second report.
TEST_F(ControllerTest, ReportCarriesTheBytesAndTheStageTimes) {
  LoadController c(view, {}, script.Stages());
  view.controller = &c;
  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(10s));
  ASSERT_EQ(view.Reports().size(), 1u);
  const LoadReport r = view.Reports()[0];
  EXPECT_EQ(r.outcome, LoadOutcome::Done);
  EXPECT_EQ(r.bytesProgrammed, script.bytes);
  EXPECT_GE(r.seconds.program, 0.02);  // the fake programming's own pause
  EXPECT_GE(r.seconds.connect, 0.0);
  EXPECT_GE(r.seconds.download, 0.0);
  EXPECT_GE(r.seconds.check, 0.0);
  EXPECT_GE(r.seconds.erase, 0.0);

  // A load that ends at the connect reaches no later stage.
  script.connect = -1;
  // Drops the first load's report, so that a size of 1 below again means one report for this load.
  view.ClearRecords();
  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(10s));
  ASSERT_EQ(view.Reports().size(), 1u);
  const LoadReport none = view.Reports()[0];
  EXPECT_EQ(none.outcome, LoadOutcome::NoConnection);
  EXPECT_EQ(none.bytesProgrammed, 0u);  // a new session for every Start
  EXPECT_EQ(none.seconds.download, 0.0);
  EXPECT_GT(none.seconds.check, 0.0);  // the file is checked before the port is opened
  EXPECT_EQ(none.seconds.erase, 0.0);
  EXPECT_EQ(none.seconds.program, 0.0);
  EXPECT_TRUE(c.Shutdown());
}

// A completed load is unproven only when nothing proved the flash and the
// writing stages sent frames again; the read-back's own repeats (a monitor
// silent to every read) are no fault of the line.
TEST_F(ControllerTest, OnlyTheWritingStagesFaultsLeaveAnUnprovenLoadUnproven) {
  const struct {
    const char* name;
    uint32_t programResends, verifyResends;
    bool proven;
    LoadOutcome outcome;
    std::vector<std::string> tail;  // the last statuses
    const char* failedLamps;
  } rows[] = {
      {"clean, not verified", 0, 0, false, LoadOutcome::Done, {st::kVerifying, st::kCompleted}, "WWWWWW"},
      {"silent reads, not verified", 0, 8, false, LoadOutcome::Done, {st::kVerifying, st::kCompleted}, "WWWWWW"},
      {"programming faults, verified", 3, 0, true, LoadOutcome::Done, {st::kVerifying, st::kCompleted}, "WWWWWW"},
      {"one programming fault, not verified", 1, 8, false, LoadOutcome::DoneUnproven,
       {st::kCompleted, "Load file completed ... not verified, and 1 frame had to be sent again"}, "WWWWWR"},
      {"programming faults, not verified", 3, 0, false, LoadOutcome::DoneUnproven,
       {st::kCompleted, "Load file completed ... not verified, and 3 frames had to be sent again"}, "WWWWWR"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Script s;
    LoadStages stages = s.Stages();
    stages.programRomFile = [&row](LoadPass& t, const RomImage&) -> ProgramResult {
      t.resends += row.programResends;
      t.flash = FlashState(FlashState::Kind::kWritten, 4096, 4096);
      return {};
    };
    stages.verifyFlash = [&row](LoadPass& t, const RomImage&) -> VerifyResult {
      t.resends += row.verifyResends;
      t.flash.proof = row.proven ? FlashState::Proof::kVerified : FlashState::Proof::kNotVerifiable;
      return row.proven ? Verified::kMatches : Verified::kNotVerifiable;
    };
    RecordingView v(10ms);
    LoadController c(v, ReadingMonitor(), stages);
    v.controller = &c;
    c.Start();
    ASSERT_TRUE(v.RunUntilEnded(10s));
    const LoadReport r = c.LastReport();
    EXPECT_EQ(r.outcome, row.outcome) << r.reason;
    EXPECT_EQ(r.lineFaults, row.programResends);
    EXPECT_EQ(r.resends, row.programResends + row.verifyResends);
    const std::vector<std::string> statuses = v.Statuses();
    ASSERT_GE(statuses.size(), row.tail.size());
    EXPECT_EQ(std::vector<std::string>(statuses.end() - std::ptrdiff_t(row.tail.size()), statuses.end()), row.tail);
    EXPECT_EQ(v.FailedLamps(), row.failedLamps);
    EXPECT_EQ(c.State(), LoadState::kCompleted) << "Start and Restart Receiver as after any completed load";
    ASSERT_TRUE(c.Shutdown(2s));
  }
}

// The state each status is shown in: the sequence steps through its stages
// in order, and stays the worker's until the load has come to rest.
TEST_F(ControllerTest, TheStateFollowsTheStagesOfALoad) {
  LoadController c(view, ReadingMonitor(), script.Stages());
  view.controller = &c;
  std::mutex mu;
  std::vector<std::pair<std::string, LoadState>> seen;
  view.onStatus = [&](const std::string& text) {
    std::lock_guard lk(mu);
    seen.emplace_back(text, c.State());
  };
  EXPECT_EQ(c.State(), LoadState::kIdle);
  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(10s));
  EXPECT_EQ(c.State(), LoadState::kCompleted);
  ASSERT_TRUE(c.Shutdown());
  EXPECT_EQ(c.State(), LoadState::kExiting);
  view.onStatus = nullptr;

  using S = LoadState;
  const std::vector<std::pair<std::string, LoadState>> want = {
      {st::kInitializing, S::kConnecting},  {st::kConnecting, S::kConnecting},
      {st::kLoadingDemon, S::kDownloading}, {st::kDemonRunning, S::kDownloading},
      {st::kBlank, S::kLoadStarting},       {st::kErasing, S::kErasing},
      {st::kErased, S::kErasing},           {"Loading vadra.rom", S::kProgramming},
      {st::kVerifying, S::kVerifying},      {st::kCompleted, S::kVerifying},
  };
  std::lock_guard lk(mu);
  EXPECT_EQ(seen, want);
}

TEST_F(ControllerTest, SecondPressAfterDoneKeepsTheRomFileAndSkipsTheInitialText) {
  LoadController c(view, ReadingMonitor(), script.Stages());
  view.controller = &c;
  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(10s));
  ASSERT_EQ(view.Lamps(), "GGGGGG");
  ASSERT_TRUE(view.BarVisible());
  view.ClearRecords();

  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(10s));
  ExpectSecondLoad(view, "vadra.rom");
  EXPECT_EQ(c.RomFileName(), "vadra.rom");
  EXPECT_EQ(view.Lamps(), "GGGGGG");
  EXPECT_EQ(c.StartCount(), 2);  // one in ResetStages, one after the connect stage
  EXPECT_EQ(script.connects, 2);
}

// The windows' next press after a load that failed part way (its line lost,
// the monitor still running): the connect finds our monitor and the load
// goes on through it, with no second download.
TEST_F(ControllerTest, APressAfterAFailedLoadGoesOnThroughTheMonitorLeftRunning) {
  script.program = -1;
  LoadController c(view, ReadingMonitor(), script.Stages());
  view.controller = &c;
  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(10s));
  ASSERT_EQ(view.Reports().back().outcome, LoadOutcome::ProgramFailed);
  script.program = 0;
  script.connect = 3;
  view.ClearRecords();

  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(10s));
  EXPECT_EQ(view.Reports().back().outcome, LoadOutcome::Done);
  EXPECT_EQ(view.Reports().back().found, "monitor-running");
  const std::vector<std::string> statuses = view.Statuses();
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), st::kDemonResumed), statuses.end());
  EXPECT_EQ(script.downloads, 1);  // the first press's
  EXPECT_EQ(script.programs, 2);
  EXPECT_EQ(c.State(), LoadState::kCompleted);
}

TEST_F(ControllerTest, PressesWhileAStageOwnsTheLinkAreIgnored) {
  script.hangIn = "program";
  LoadController c(view, {}, script.Stages());
  view.controller = &c;
  c.Start();
  c.Start();  // a second click queued behind the first
  ASSERT_TRUE(view.RunUntilStatus("Loading vadra.rom", 10s));
  c.Start();
  c.RestartReceiver();
  EXPECT_EQ(c.State(), LoadState::kProgramming);
  EXPECT_TRUE(c.Busy());
  c.Exit();
  ASSERT_TRUE(c.Shutdown());
  EXPECT_EQ(script.connects, 1);
  EXPECT_EQ(script.restarts, 0);
}

TEST_F(ControllerTest, RestartReceiverRunsOnAWorkerOnceTheLoadHasEnded) {
  LoadController c(view, {}, script.Stages());
  view.controller = &c;
  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(10s));
  ASSERT_TRUE(view.RestartEnabled());
  EXPECT_TRUE(c.RestartReceiver());
  ASSERT_TRUE(c.WaitForWorkers(2s));
  EXPECT_EQ(c.State(), LoadState::kCompleted);  // where it was pressed
  EXPECT_EQ(script.restarts, 1);

  // A verify-only run that found the file in the flash may restart it too.
  c.SetMode({LoadMode::Kind::kVerifyOnly, 0, 0, {}});
  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(10s));
  ASSERT_TRUE(c.WaitForWorkers(2s));
  ASSERT_EQ(c.State(), LoadState::kModeCompleted);
  EXPECT_TRUE(c.RestartReceiver());
  ASSERT_TRUE(c.WaitForWorkers(2s));
  EXPECT_EQ(c.State(), LoadState::kModeCompleted);
  ASSERT_TRUE(c.Shutdown());
  EXPECT_EQ(script.restarts, 2);
}

// Restart Receiver jumps into the flash: only a completed load leaves it
// whole. After any other end the button is off and a press is ignored, also
// when programming ended and asked for it before the read-back, and after a
// completed load that a later, failed one followed.
TEST_F(ControllerTest, RestartReceiverOnlyAfterACompletedLoad) {
  using K = LoadMode::Kind;
  struct RestartRow {
    const char* name;
    int connect, erase, program, verify;
    K mode;
    bool completedFirst;
    LoadState rest;
  };
  const std::vector<RestartRow> rows = {
      {"flash partly written", 1, 0, -1, 0, K::kLoad, false, LoadState::kLoadFailed},
      {"flash differs after programming asked", 1, 0, 0, -110, K::kLoad, false, LoadState::kLoadFailed},
      {"erase not confirmed", 1, -104, 0, 0, K::kLoad, false, LoadState::kEraseFailed},
      {"no connection", -1, 0, 0, 0, K::kLoad, false, LoadState::kNoConnection},
      {"monitor found running", 2, 0, 0, 0, K::kLoad, false, LoadState::kMonitorFound},
      {"erased only", 1, 0, 0, 0, K::kEraseOnly, false, LoadState::kModeCompleted},
      {"read only", 1, 0, 0, 0, K::kRead, false, LoadState::kModeCompleted},
      {"verify only, the flash differs", 1, 0, 0, -110, K::kVerifyOnly, false, LoadState::kLoadFailed},
      {"a failed load after a completed one", 1, 0, -1, 0, K::kLoad, true, LoadState::kLoadFailed},
  };
  for (const RestartRow& row : rows) {
    SCOPED_TRACE(row.name);
    Script s;
    s.programAsksRestart = true;
    RecordingView v(10ms);
    LoadController c(v, ReadingMonitor(), s.Stages());
    v.controller = &c;
    if (row.completedFirst) {
      c.Start();
      ASSERT_TRUE(v.RunUntilEnded(10s));
      ASSERT_TRUE(c.WaitForWorkers(2s));
      ASSERT_TRUE(v.RestartEnabled());
    }
    s.connect = row.connect;
    s.erase = row.erase;
    s.program = row.program;
    s.verify = row.verify;
    c.SetMode({row.mode, 0, 0, {}});
    c.Start();
    ASSERT_TRUE(v.RunUntilEnded(10s));
    ASSERT_TRUE(c.WaitForWorkers(2s));
    ASSERT_EQ(c.State(), row.rest);
    EXPECT_FALSE(v.RestartEnabled());
    EXPECT_FALSE(c.RestartReceiver());
    EXPECT_EQ(c.State(), row.rest);
    ASSERT_TRUE(c.WaitForWorkers(2s));
    EXPECT_EQ(s.restarts, 0);
    ASSERT_TRUE(c.Shutdown(2s));
  }
}

// The stage a load failed in shows its lamp red, from the end of the load
// to the next Start; an end that is no stage's failure shows none.
TEST_F(ControllerTest, TheFailingStagesLampShowsRedUntilTheNextStart) {
  struct FailRow {
    const char* name;
    int connect, download, erase, program, verify;
    bool fileOk, portOk;
    const char* failed;
  };
  const std::vector<FailRow> rows = {
      {"no connection", -1, 0, 0, 0, 0, true, true, "RWWWWW"},
      {"port unusable", -1, 0, 0, 0, 0, true, false, "RWWWWW"},
      {"monitor download", 1, -104, 0, 0, 0, true, true, "WRWWWW"},
      {"ROM file faulty", 1, 0, 0, 0, 0, false, true, "WWRWWW"},
      {"erase", 1, 0, -104, 0, 0, true, true, "WWWRWW"},
      {"programming", 1, 0, 0, -1, 0, true, true, "WWWWRW"},
      {"verify", 1, 0, 0, 0, -110, true, true, "WWWWWR"},
      {"monitor found running", 2, 0, 0, 0, 0, true, true, "WWWWWW"},
      {"done", 1, 0, 0, 0, 0, true, true, "WWWWWW"},
  };
  for (const FailRow& row : rows) {
    SCOPED_TRACE(row.name);
    Script s;
    s.connect = row.connect;
    s.download = row.download;
    s.erase = row.erase;
    s.program = row.program;
    s.verify = row.verify;
    s.fileOk = row.fileOk;
    s.portOk = row.portOk;
    RecordingView v(10ms);
    LoadController c(v, ReadingMonitor(), s.Stages());
    v.controller = &c;
    c.Start();
    ASSERT_TRUE(v.RunUntilEnded(10s));
    ASSERT_TRUE(c.WaitForWorkers(2s));
    EXPECT_EQ(v.FailedLamps(), row.failed);
    // Green and white stay as the state shows them beneath the red.
    if (std::string(row.failed) == "WWWWRW") {
      EXPECT_EQ(v.Lamps(), "GGGGWW");
    }
    if (c.State() == LoadState::kRefused || c.State() == LoadState::kLoadFailed) {
      c.Start();  // the press clears it before its connect reports
      EXPECT_EQ(v.FailedLamps(), "WWWWWW");
      EXPECT_FALSE(c.FailedLamp());
    }
    ASSERT_TRUE(c.Shutdown(2s));
  }
}

TEST_F(ControllerTest, TheCommandLinesAutomaticPressStartsTheFirstLoadOnly) {
  LoadController c(view, {}, script.Stages());
  view.controller = &c;
  c.AutomaticStart();  // no argument text: the operator presses Start
  EXPECT_FALSE(view.RunUntilEnded(300ms));
  EXPECT_EQ(script.connects, 0);

  c.SetCommandArgs("1");
  c.AutomaticStart();
  ASSERT_TRUE(view.RunUntilEnded(10s));
  EXPECT_EQ(view.Reports().back().outcome, LoadOutcome::Done);
  EXPECT_TRUE(c.AutomaticStartUsed());
  c.AutomaticStart();  // the port window activated again
  EXPECT_FALSE(view.RunUntilEnded(1500ms));  // no second, unasked load
  EXPECT_EQ(script.connects, 1);
  EXPECT_EQ(script.erases, 1);
}

TEST_F(ControllerTest, ARefusedChoiceSpeaksToNoBoard) {
  LoadStages stages = script.Stages();
  stages.checkChoice = [](const LoadChoice&, std::string& reason) {
    reason = "kind 9 needs the board's own monitor";
    return false;
  };
  LoadController c(view, {}, stages);
  view.controller = &c;
  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(10s));
  const LoadReport r = view.Reports().back();
  EXPECT_EQ(r.outcome, LoadOutcome::ChoiceRefused);
  EXPECT_EQ(r.reason, "kind 9 needs the board's own monitor");
  EXPECT_EQ(r.flashState, "flash untouched");
  EXPECT_EQ(view.Statuses().back(), "kind 9 needs the board's own monitor");
  EXPECT_TRUE(view.StartEnabled());
  EXPECT_EQ(script.connects, 0);
  EXPECT_TRUE(c.Shutdown());
}

TEST_F(ControllerTest, FatalErrorWindowAfterTheAllowedFailedLoads) {
  script.program = -1;
  LoadController c(view, {}, script.Stages());
  view.controller = &c;
  for (int press = 1; press <= kFailedLoadsAllowed; ++press) {
    // Looked at before each press: the window must stay away until the last allowed failure has
    // ended.
    EXPECT_FALSE(view.FatalShown()) << press;
    c.Start();
    ASSERT_TRUE(view.RunUntilEnded(10s));
    ASSERT_EQ(view.Reports().back().outcome, LoadOutcome::ProgramFailed);
  }
  EXPECT_TRUE(view.FatalShown());
}

TEST_F(ControllerTest, ADoneLoadResetsTheFailedLoadCount) {
  script.program = -1;
  LoadController c(view, {}, script.Stages());
  view.controller = &c;
  // One success stands between two runs of failures, each one short of the limit. With a limit of
  // 3, presses 0 and 1 fail, 2 succeeds, 3 and 4 fail: four failures in all, but never three in a
  // row.
  for (int press = 0; press < 2 * kFailedLoadsAllowed - 1; ++press) {
    script.program = press == kFailedLoadsAllowed - 1 ? 0 : -1;
    c.Start();
    ASSERT_TRUE(view.RunUntilEnded(10s));
  }
  EXPECT_FALSE(view.FatalShown());
}

TEST_F(ControllerTest, ExitDuringEachStageEndsTheWorkerAndReleasesThePort) {
  // Each pair names the stage to hold and the status that tells the test the load has got that
  // far.
  const std::vector<std::pair<std::string, std::string>> stages = {
      {"connect", st::kConnecting},
      {"download", st::kLoadingDemon},
      {"erase", st::kErasing},
      {"program", "Loading vadra.rom"},
  };
  for (const auto& [stage, shown] : stages) {
    SCOPED_TRACE(stage);
    Script s;
    s.hangIn = stage;
    RecordingView v(10ms);
    LoadController c(v, {}, s.Stages());
    v.controller = &c;
    c.Start();
    ASSERT_TRUE(v.RunUntilStatus(shown, 10s));
    // Taken while the stage is held, so a status painted by the stopping worker would show as a
    // difference.
    const size_t before = v.Statuses().size();
    c.Exit();
    EXPECT_TRUE(v.Closed());
    EXPECT_TRUE(c.Shutdown(kWorkerStopBound));
    // The driver raises this count when it is destroyed: 1 means the port was opened once and let
    // go, whichever stage was interrupted.
    EXPECT_EQ(s.releases, 1);
    EXPECT_EQ(v.Statuses().size(), before);  // nothing painted after Exit
    EXPECT_EQ(c.LastReport().outcome, LoadOutcome::Stopped);
    c.Start();  // presses after Exit do nothing
    EXPECT_EQ(s.connects, 1);
  }
}

// Exit and Shutdown must also work when no load has ever run.
TEST_F(ControllerTest, ExitBeforeAnyPressStartsNothing) {
  LoadController c(view, {}, script.Stages());
  view.controller = &c;
  c.Exit();
  c.Exit();  // the window's OnClose after Exit: runs once
  EXPECT_TRUE(view.Closed());
  EXPECT_TRUE(c.Shutdown());
  EXPECT_EQ(script.connects, 0);
}

TEST_F(ControllerTest, ProgressBarKeepsItsPositionInItsRange) {
  LoadController c(view, {}, script.Stages());
  c.SetProgressRange(0, 0);  // an empty ROM file: the step cannot move it
  EXPECT_EQ(view.Positions().back(), 0);
  c.SetProgressRange(0, 160);
  EXPECT_EQ(view.Positions().back(), 1);
  c.SetProgressPosition(500);
  EXPECT_EQ(view.Positions().back(), 160);
  EXPECT_EQ(c.ProgressMaximum(), 160);
  c.SetProgressRange(0, 50);  // a smaller maximum pulls the position in first
  EXPECT_EQ(view.Positions().back(), 50);
  EXPECT_TRUE(c.ProgressShown());
}

TEST_F(ControllerTest, ActivityLampBlinksIndependentlyOfTheState) {
  LoadController c(view, {}, script.Stages());
  c.ToggleActivityLamp();
  EXPECT_EQ(view.Lamps(), "WWWWGW");
  c.ToggleActivityLamp();
  EXPECT_EQ(view.Lamps(), "WWWWWW");
  c.ToggleActivityLamp();
  c.UpdateLamps();  // the state's lamp wins again
  EXPECT_EQ(view.Lamps(), "WWWWWW");
  EXPECT_TRUE(c.ActivityLampLit());
}

}  // namespace
}  // namespace vadra

namespace vadra::testing {
namespace {

// Keeps a copy of every transfer progress the controller shows, in order. The lock covers both
// writing and reading, so the two may happen on different threads.
class TransferView : public RecordingView {
 public:
  using RecordingView::RecordingView;
  void SetTransferProgress(const TransferProgress& p) override {
    std::lock_guard lk(m_);
    seen_.push_back(p);
  }
  // Returns a copy made under the lock, so the caller can go through it without holding the lock.
  std::vector<TransferProgress> Seen() {
    std::lock_guard lk(m_);
    return seen_;
  }

 private:
  std::mutex m_;
  std::vector<TransferProgress> seen_;
};

}  // namespace

// What the windows build on: the bytes of the programming pass at its start
// and end, a file changed after the first load fixed the name, and the
// ROM File Selected lamp that follows the file's check.
TEST(ControllerWindowsSeam, BytesFileChangeAndTheRomLamp) {
  using namespace std::chrono_literals;
  Script script;
  TransferView view(10ms);
  LoadController c(view, {}, script.Stages());
  view.controller = &c;
  c.SetRomFileChecked(true);
  EXPECT_EQ(view.Lamps(), "WWGWWW");

  c.Start();
  EXPECT_FALSE(c.ChangeRomFile("other.rom"));  // a stage owns the link
  ASSERT_TRUE(view.RunUntilEnded(10s));
  const std::vector<TransferProgress> seen = view.Seen();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front().done, 0u);
  EXPECT_EQ(seen.back().done, script.bytes);
  EXPECT_EQ(seen.back().total, script.bytes);  // never fewer than confirmed
  EXPECT_GE(seen.back().seconds, 0.02);        // the fake programming's own pause
  EXPECT_EQ(script.programmedPath, "vadra.rom");

  ASSERT_TRUE(c.ChangeRomFile("other.rom"));
  EXPECT_EQ(c.RomFileToLoad(), "other.rom");
  view.ClearRecords();
  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(10s));
  EXPECT_EQ(script.programmedPath, "other.rom");
  EXPECT_EQ(view.Lamps(), "GGGGGG");

  // A file that fails Start's check no longer shows as selected.
  script.fileOk = false;
  view.ClearRecords();
  c.Start();
  ASSERT_TRUE(view.RunUntilEnded(10s));
  EXPECT_EQ(view.Reports().back().outcome, LoadOutcome::RomFileFaulty);
  EXPECT_EQ(view.Lamps().substr(2, 1), "W");
  EXPECT_EQ(view.FailedLamps(), "WWRWWW");
  // Another file chosen: the red lamp goes back, and the bar the last load
  // showed is hidden.
  ASSERT_TRUE(c.WaitForWorkers(2s));
  c.ForgetLastLoad();
  EXPECT_EQ(view.FailedLamps(), "WWWWWW");
  EXPECT_FALSE(view.BarVisible());
  EXPECT_TRUE(c.Shutdown());
}

}  // namespace vadra::testing
