// Whole loads against the simulated board: connect, monitor download, erase,
// programming and restart for every kind, with the line's real settings, and
// programming over a line that loses bytes.
#include <gtest/gtest.h>

#include <chrono>

#include <map>
#include <ostream>
#include <set>

#include "fake_target.h"
#include "recording_view.h"
#include "simulated_choice.h"
#include "vadra/base/result_printing.h"
#include "flash_holds.h"
#include "vadra/load/flash_program.h"
#include "vadra/load/flash_verify.h"
#include "vadra/load/monitor_download.h"
#include "vadra/monitors/monitor_images.h"
#include "vadra/rom/rom_check.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/link/stop.h"
#include "vadra/sim/simulated_target.h"
#include "vadra/protocol/connect.h"
#include "vadra/app/load_choice.h"

namespace vadra {
namespace {

using testing::PatternByte;
using testing::RecordingView;
using testing::S3Lines;
using testing::WriteTempFile;
using testing::FlashHolds;

// A ROM file at the start of the kind's flash: 96 records of 32 bytes, a
// gap, then 40 records of 16 bytes. Returns the bytes it holds.
std::map<uint32_t, uint8_t> RomFile(uint32_t base, std::string& path) {
  const std::string text = "S00600004844521B\n" + S3Lines(base, 32, 96) + S3Lines(base + 0x10000, 16, 40) +
                           "S5030088F4\nS70500000000FA\n";
  path = WriteTempFile("vadra.rom", text);
  std::map<uint32_t, uint8_t> bytes;
  for (uint32_t a = base; a < base + 96 * 32; ++a) bytes[a] = PatternByte(a);
  for (uint32_t a = base + 0x10000; a < base + 0x10000 + 40 * 16; ++a) bytes[a] = PatternByte(a);
  return bytes;
}

// A session for the simulated board, as a Start makes it from the port
// window's choice (its tables reset and filled for the kind).
struct SimSession {
  SimSession(sim::SimulatedTarget& target, int kind, RecordingView* view = nullptr, bool boardsOwnMonitor = false)
      : session(LinkSettingsOf(Choice(target, kind, boardsOwnMonitor)), stop, LoadOptionsOf(Choice(target, kind, boardsOwnMonitor)), view) {}
  static LoadChoice Choice(sim::SimulatedTarget& target, int kind, bool boardsOwnMonitor) {
    LoadChoice c = testing::SimulatedChoice(kind, target);
    // The model board's monitor reads on every kind: what verify makes of
    // its answers is under test here, so the operator vouches for kind 9's.
    c.verifyUnknownRead = true;
    // Kinds 1 to 8 given the carried image as the board's own monitor file.
    if (boardsOwnMonitor) c.monitorImage = std::make_shared<const std::string>(FindTargetKind(kind)->monitor->text);
    return c;
  }
  // Connects the way the connect stage does.
  ConnectResult Connect() {
    ConnectResult r = ConnectTarget(session.board);
    EXPECT_EQ(r.reason().empty(), r.ok()) << r.reason();
    return r;
  }

  StopRequest stop;
  LoadPass session;
};

ProgramResult CheckAndProgram(LoadPass& session, const std::string& path) {
  const RomCheck check = CheckRomFile(path.c_str(), session.board.row.romPath);
  EXPECT_TRUE(check.ok) << FormatRomCheckError(check);
  return ProgramRomFile(session, check.image);
}

struct KindCase {
  int kind;
  int32_t baud;
  uint16_t loaderParity;  // the PC side after the download
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << "kind " << c.kind; }

class SimLoad : public ::testing::TestWithParam<KindCase> {};

TEST_P(SimLoad, DownloadEraseProgramRestart) {
  const KindCase c = GetParam();
  sim::SimulatedTargetOptions options;
  options.board.kind = c.kind;
  sim::SimulatedTarget target(options);
  RecordingView view;
  SimSession s(target, c.kind, &view);
  LoadPass& session = s.session;

  ASSERT_EQ(s.Connect(), Found::kBootFirmware);
  const DownloadResult d = DownloadMonitor(session);
  ASSERT_TRUE(d.ok()) << d.reason();
  sim::BoardState state = target.State();
  EXPECT_EQ(state.phase, sim::BoardPhase::Monitor);
  EXPECT_EQ(state.lastCall, session.board.row.monitor->runAddress);
  EXPECT_EQ(state.format.baud, uint32_t(c.baud));
  EXPECT_EQ(session.board.link->settings, (LineSettings{c.baud, c.loaderParity, 0, 8}));

  const EraseResult e = EraseFlash(session);
  ASSERT_TRUE(e.ok()) << e.reason();
  std::string path;
  const auto rom = RomFile(sim::Board::FlashOf(c.kind).first, path);
  const RomCheck check = CheckRomFile(path.c_str(), session.board.row.romPath);
  ASSERT_TRUE(check.ok) << FormatRomCheckError(check);
  view.maximum = check.ProgressMaximum();
  const ProgramResult p = ProgramRomFile(session, check.image);
  ASSERT_TRUE(p.ok()) << p.reason();
  EXPECT_TRUE(FlashHolds(target.board(), c.kind, rom));
  EXPECT_TRUE(view.restartEnabled);
  EXPECT_GT(view.toggles, 0);
  EXPECT_EQ(view.positions.back(), view.maximum);
  EXPECT_EQ(session.bytesProgrammed, c.kind == 8 ? uint64_t(check.flatBlocks) * 128 : rom.size());

  EXPECT_TRUE(RestartReceiver(session));
  // The run command carries no reply; wait for the board to have taken it.
  for (int i = 0; i < 100 && target.State().restarts == 0; ++i) s.stop.PauseMs(10);
  state = target.State();
  EXPECT_EQ(state.restarts, 1u);
  EXPECT_EQ(state.lastCall, session.board.row.restartAddress);
  EXPECT_EQ(state.lastCall, sim::Board::RestartAddressOf(c.kind));
}

// Kinds 9 and 10 keep the odd parity of the link's construction after a
// successful handshake; the other kinds connect through the 9600 probe,
// which stores no parity.
INSTANTIATE_TEST_SUITE_P(Kinds, SimLoad,
                         ::testing::Values(KindCase{9, 115200, 1}, KindCase{10, 115200, 1},
                                           KindCase{1, 38400, 0}, KindCase{2, 38400, 0},
                                           KindCase{3, 38400, 0}, KindCase{4, 38400, 0},
                                           KindCase{5, 38400, 0}, KindCase{6, 38400, 0},
                                           KindCase{7, 38400, 0}, KindCase{8, 38400, 0}));

// Kind 4's monitor answers 0x8F at once and sends the status when the chip
// is blank; the loader waits for it however long the erase takes.
class SlowErase : public ::testing::TestWithParam<unsigned> {};

TEST_P(SlowErase, Kind4WaitsForTheStatus) {
  sim::SimulatedTargetOptions options;
  options.board.kind = 4;
  options.board.eraseMs = GetParam();
  sim::SimulatedTarget target(options);
  SimSession s(target, 4);
  ASSERT_EQ(s.Connect(), Found::kBootFirmware);
  ASSERT_TRUE(DownloadMonitor(s.session).ok());
  const auto t0 = std::chrono::steady_clock::now();
  const EraseResult e = EraseFlash(s.session);
  EXPECT_TRUE(e.ok()) << e.reason();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(GetParam()));
  EXPECT_EQ(target.State().erases, 1u);
}

INSTANTIATE_TEST_SUITE_P(Seconds, SlowErase, ::testing::Values(2000u, 8000u));

// The two ways an erase's replies can mislead: the first ACK lost and the
// quick erase's status taken for it (the monitor then says nothing more), and
// an erase longer than the eraser's patience (it looks at the monitor while
// the chip is still busy). Both end erased, in about the erase's own time,
// and the programming after them takes no stray answer for its own. The
// first needs our own monitor's answer to a ping part way: a board's own
// monitor is sent nothing into its erase, and the same fault costs it the
// whole status wait before one ping (target/tests/flash_erase_test.cpp).
struct EraseReplyCase {
  int kind;
  bool loseFirstAck;
  uint32_t eraseMs;
};

class EraseReplies : public ::testing::TestWithParam<EraseReplyCase> {};

TEST_P(EraseReplies, EndErasedAndLeaveNoStrayAnswer) {
  const EraseReplyCase c = GetParam();
  sim::SimulatedTargetOptions options;
  options.board.kind = c.kind;
  options.board.eraseMs = c.eraseMs;
  options.board.loseEraseAck = c.loseFirstAck;
  sim::SimulatedTarget target(options);
  SimSession s(target, c.kind);
  ASSERT_EQ(s.Connect(), Found::kBootFirmware);
  ASSERT_TRUE(DownloadMonitor(s.session).ok());
  const auto t0 = std::chrono::steady_clock::now();
  const EraseResult e = EraseFlash(s.session);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(e.ok()) << e.reason();
  EXPECT_LT(took, std::chrono::milliseconds(c.eraseMs) + std::chrono::seconds(15));  // not the 600 s bound
  EXPECT_EQ(s.session.flash.kind, FlashState::Kind::kErased);

  std::string path;
  const auto rom = RomFile(sim::Board::FlashOf(c.kind).first, path);
  const RomCheck check = CheckRomFile(path.c_str(), s.session.board.row.romPath);
  ASSERT_TRUE(check.ok) << FormatRomCheckError(check);
  const ProgramResult p = ProgramRomFile(s.session, check.image);
  ASSERT_TRUE(p.ok()) << p.reason();
  EXPECT_TRUE(FlashHolds(target.board(), c.kind, rom));
}

INSTANTIATE_TEST_SUITE_P(Cases, EraseReplies,
                         ::testing::Values(EraseReplyCase{2, true, 200}, EraseReplyCase{4, true, 200},
                                           EraseReplyCase{9, false, 12000}),
                         [](const ::testing::TestParamInfo<EraseReplyCase>& i) {
                           return "kind" + std::to_string(i.param.kind) +
                                  (i.param.loseFirstAck ? "_firstAckLost_" : "_") +
                                  std::to_string(i.param.eraseMs) + "ms";
                         });

// Kind 9 that connected through the 9600 probe (its stored settings then
// have no parity) ends at 115200 without parity.
TEST(SimLoadProbe, Kind9ThroughTheProbeEndsWithoutParity) {
  sim::SimulatedTargetOptions options;
  options.board.kind = 9;
  sim::SimulatedTarget target(options);
  SimSession s(target, 9);
  ASSERT_EQ(s.Connect(), Found::kBootFirmware);
  // What ConnectTarget's fallback does when the handshake goes unanswered.
  ASSERT_EQ(ProbeBaud(*s.session.board.link, 9600), 9600);
  ASSERT_TRUE(DownloadMonitor(s.session).ok());
  EXPECT_EQ(s.session.board.link->settings, (LineSettings{115200, 0, 0, 8}));
  EXPECT_EQ(target.State().format.baud, 115200u);
  EXPECT_EQ(target.State().phase, sim::BoardPhase::Monitor);
}

// The boot firmware cannot read its RAM back. A monitor frame whose STX is
// lost is read as bytes between frames, and a 0x05 among its data is
// answered as a ping: an ACK that looks like the frame's own. Alone, that
// leaves a block out and the board dies in the call. On a line that has
// shown a fault (here one NAK) the whole image goes a second time, and the
// monitor starts whole.
TEST(SimLoadDownload, ALineWithFaultsGetsTheMonitorTwice) {
  const struct {
    const char* name;
    std::set<uint32_t> naks;
    bool starts;
  } cases[] = {{"the lost start alone", {}, false}, {"with a NAK as well", {4}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimulatedTargetOptions options;
    options.board.kind = 9;
    options.board.lostStartOfFrame = 1;  // the first block holds 0x05 bytes
    options.board.nakFrames = c.naks;
    sim::SimulatedTarget target(options);
    SimSession s(target, 9);
    ASSERT_EQ(s.Connect(), Found::kBootFirmware);
    const DownloadResult r = DownloadMonitor(s.session);
    if (c.starts) {
      EXPECT_TRUE(r.ok()) << r.reason();
      EXPECT_EQ(target.State().phase, sim::BoardPhase::Monitor);
    } else {
      EXPECT_EQ(r, LoadError::kRunFailed);
      EXPECT_EQ(target.State().phase, sim::BoardPhase::Crashed);
    }
  }
}

// Programming and verify over a line that drops and corrupts characters
// both ways: a load either programs and verifies the file exactly or reports
// an error, never a success over a different flash; at 0.1% every load
// gets through. Kind 2 writes 16-bit words and verifies by checksum, kind 9
// writes bytes and reads the flash back.
struct LossyCase {
  int kind;
  double drop, corrupt;
  // The board's own monitor on a board that answers only what it promises.
  bool strict = false;
  friend void PrintTo(const LossyCase& c, std::ostream* os) {
    *os << "kind " << c.kind << ", " << c.drop * 100 << "% drop, " << c.corrupt * 100 << "% flips"
        << (c.strict ? ", strict board" : "");
  }
};

class SimLoadLossy : public ::testing::TestWithParam<LossyCase> {};

TEST_P(SimLoadLossy, SuccessOnlyWithTheFilesFlash) {
  const LossyCase c = GetParam();
  // Without pings a board's own monitor is not asked where it stands: fewer
  // loads get through, none wrong.
  const bool everyLoadCompletes = !c.strict && c.drop + c.corrupt <= 0.002;
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    sim::SimulatedTargetOptions options;
    options.board.kind = c.kind;
    if (c.strict) options.board.monitorStrictness = sim::MonitorStrictness::Strict;
    sim::SimulatedTarget target(options);
    SimSession s(target, c.kind, nullptr, c.strict && c.kind <= 8);
    ASSERT_EQ(s.Connect(), Found::kBootFirmware);
    ASSERT_TRUE(DownloadMonitor(s.session).ok());
    // No erase: the board's flash starts erased, and a lost status byte
    // would cost the erase's long status deadline.
    target.line().SetFaults(sim::Direction::LoaderToBoard, {c.drop, c.corrupt, seed});
    target.line().SetFaults(sim::Direction::BoardToLoader, {c.drop, c.corrupt, seed + 100});
    const uint32_t base = sim::Board::FlashOf(c.kind).first;
    const std::string path = WriteTempFile("vadra.rom", S3Lines(base, 16, 48));
    std::map<uint32_t, uint8_t> rom;
    for (uint32_t a = base; a < base + 48 * 16; ++a) rom[a] = PatternByte(a);
    const ProgramResult r = CheckAndProgram(s.session, path);
    // Programming's ACKs alone can be fooled (two flips that keep a frame's
    // sum, an ACK to a stray ping); what verify passes is the file.
    const bool verified =
        r.ok() && VerifyFlash(s.session, CheckRomFile(path.c_str(), RomPath::kRecords).image) == Verified::kMatches;
    if (verified) {
      EXPECT_TRUE(FlashHolds(target.board(), c.kind, rom));
    } else {
      EXPECT_FALSE(everyLoadCompletes) << "programming: " << (r.ok() ? "ok" : r.reason()) << ", not verified";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, SimLoadLossy,
                         ::testing::Values(LossyCase{2, 0.001, 0.001}, LossyCase{2, 0.01, 0},
                                           LossyCase{9, 0.001, 0.001}, LossyCase{9, 0.01, 0},
                                           LossyCase{2, 0.001, 0.001, true}, LossyCase{2, 0.01, 0, true},
                                           LossyCase{9, 0.001, 0.001, true}, LossyCase{9, 0.01, 0, true}),
                         [](const ::testing::TestParamInfo<LossyCase>& i) {
                           return "kind" + std::to_string(i.param.kind) +
                                  (i.param.drop >= 0.01 ? "_drop1percent" : "_dropAndFlips01percent") +
                                  (i.param.strict ? "_strictBoard" : "");
                         });

}  // namespace
}  // namespace vadra
