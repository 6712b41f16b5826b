// What a load proves about the flash, against a simulated board with faults
// the frames' own checks cannot see: a byte that silently takes a wrong
// value, a lost or late answer, a lost frame, a NAK, a monitor that reads
// nothing back. Every kind's programming command and both paths are covered
// by kinds 2 (0x84, records), 8 (flat blocks) and 9 (0x89).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "recording_view.h"
#include "simulated_choice.h"
#include "simulated_load.h"
#include "rom_fixture.h"
#include "vadra/app/load_controller.h"
#include "vadra/app/status_texts.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/sim/simulated_target.h"

namespace vadra {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::RecordingView;

constexpr uint32_t kRomSize = 2048;

struct Load {
  LoadReport report;
  std::vector<std::string> statuses;
  bool flashHoldsRom = false;
  uint32_t framesBeforeProgramming = 0;
  uint32_t verifyFrames = 0;  // frames the board handled from "Verifying ..." on
  uint32_t erases = 0;        // chip erases the board did
  bool strayErased = false;   // where a moved block landed reads erased after the load
};

class Verify : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');  // "ACleanLoadIsVerified/kind2"
    dir_ = fs::temp_directory_path() / ("vadra_verify_" + std::to_string(::getpid()) + "_" + name);
    fs::create_directories(dir_);
    rom_ = testing::WriteRomFile((dir_ / "vadra.rom").string(), Base(), kRomSize);
    for (uint32_t i = 0; i < kRomSize; ++i) want_.push_back(testing::RomByte(Base() + i));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  int Kind() const { return GetParam(); }
  uint32_t Base() const { return FindTargetKind(Kind())->flashBase; }

  // A whole load of the ROM file on a board with `faults`; `verify` as the
  // port window's choice.
  Load Run(const std::function<void(sim::BoardOptions&)>& faults, bool verify = true, int retries = 3,
           bool chipEraseRepair = true, LoadMode mode = {}) {
    sim::SimulatedTargetOptions options;
    options.board.kind = Kind();
    if (faults) faults(options.board);
    sim::SimulatedTarget rig(options);
    if (onLine_) onLine_(rig.line());
    LoadChoice c = testing::SimulatedChoice(Kind(), rig);
    c.fast = fast_;
    c.flashRange = flashRange_;
    c.verify = verify;
    c.retries = retries;
    // The model board's monitor reads on every kind: for kind 9 the operator
    // vouches for its read and lets verify erase its chip.
    c.verifyUnknownRead = true;
    c.chipEraseRepair = chipEraseRepair;
    Load load;
    RecordingView view(20ms);
    uint32_t framesBeforeVerify = 0;
    view.onStatus = [&](const std::string& s) {
      if (s.rfind("Loading ", 0) == 0 && s != status::kLoadingDemon) {
        load.framesBeforeProgramming = rig.State().framesHandled;
      }
      if (s == status::kVerifying) framesBeforeVerify = rig.State().framesHandled;
    };
    load.report = testing::RunOneLoad(view, c, rom_, 120s, mode);
    load.statuses = view.Statuses();
    load.verifyFrames = rig.State().framesHandled - framesBeforeVerify;
    load.erases = rig.State().erases;
    std::vector<uint8_t> flash;
    load.flashHoldsRom = rig.board().Peek(Base(), kRomSize, flash);
    for (uint32_t i = 0; load.flashHoldsRom && i < kRomSize; ++i) {
      load.flashHoldsRom = flash[i] == want_[i];
    }
    if (stray_.length > 0) {
      load.strayErased = rig.board().Peek(stray_.landed, stray_.length, flash) &&
                         std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; });
    }
    return load;
  }

  // The programming frame that went astray: its address as sent, where the
  // board took it to, and how many data bytes it carried.
  struct Stray {
    uint32_t sent = 0;
    uint32_t landed = 0;
    uint32_t length = 0;
  };

  // The second programming frame of the load reaches the board with bit 17
  // of its address flipped and a data bit flipped the other way, so that its
  // sum still holds: the board ACKs it and writes the block 128 KB away.
  void MoveTheSecondBlock() {
    stray_ = {};
    const uint8_t command = FindTargetKind(Kind())->writeCommand;
    onLine_ = [this, command, seen = 0](sim::VirtualLine& line) mutable {
      line.SetRewrite(sim::Direction::LoaderToBoard, [this, command, seen](std::vector<uint8_t>& f) mutable {
        // STX 00 cmd len address(4) data sum ETX
        if (f.size() < 12 || f[0] != 0x02 || f[2] != command || f.size() != f[3] + 6u || ++seen != 2) return;
        const int before = f[5];
        f[5] ^= 0x02;
        const int change = f[5] - before;  // +2 or -2, made good in a data byte
        for (size_t i = 8; i < f.size() - 2; ++i) {
          if (((f[i] & 0x02) != 0) == (change > 0)) {
            f[i] ^= 0x02;
            break;
          }
        }
        const auto address = [&f] { return uint32_t(f[4]) << 24 | uint32_t(f[5]) << 16 | uint32_t(f[6]) << 8 | f[7]; };
        stray_.landed = address();
        stray_.sent = stray_.landed ^ 0x20000;
        stray_.length = f[3] - 4u;
      });
    };
  }

  // A verified load's flash state: a board's own monitor's reads cover only
  // the file's ranges without a stated flash range.
  std::string VerifiedText() const {
    return Kind() == 9 && !flashRange_ ? "flash written and verified within the file's ranges"
                                       : "flash written and verified";
  }

  // A byte in the middle of the file whose value has bits to lose.
  uint32_t WeakCell() const {
    uint32_t at = Base() + 0x301;
    while (testing::RomByte(at) == 0) ++at;
    return at;
  }

  std::function<void(sim::VirtualLine&)> onLine_;
  bool fast_ = true;
  std::optional<AddressWindow> flashRange_;
  Stray stray_;
  fs::path dir_;
  std::string rom_;
  std::vector<uint8_t> want_;  // what the ROM file puts in the flash
};

TEST_P(Verify, ACleanLoadIsVerified) {
  const Load load = Run(nullptr);
  EXPECT_EQ(load.report.outcome, LoadOutcome::Done) << load.report.reason;
  EXPECT_EQ(load.report.flashState, VerifiedText());
  EXPECT_EQ(load.report.resends, 0u);
  EXPECT_TRUE(load.flashHoldsRom);
  ASSERT_GE(load.statuses.size(), 2u);
  EXPECT_EQ(load.statuses[load.statuses.size() - 2], status::kVerifying);
  // Our own monitor (kinds 1 to 8) proves the flash by one checksum per
  // 64 KB: the file's, then what the chip erase left in the rest of the
  // chip. A board's own monitor is read back 248 bytes a frame, the file's
  // ranges only.
  const uint32_t flashSize = FindTargetKind(Kind())->flashSize;
  EXPECT_EQ(load.verifyFrames, Kind() == 9 ? (kRomSize + 247) / 248 : 1u + (flashSize - kRomSize + 0xFFFF) / 0x10000);
}

// A check of a board whose flash is not the file (here still erased)
// erases and writes nothing, and says so: the flash is untouched and
// differs, not "written".
TEST_P(Verify, ACheckOfAnotherFlashSaysItIsUntouched) {
  LoadMode verifyOnly;
  verifyOnly.kind = LoadMode::Kind::kVerifyOnly;
  const Load check = Run(nullptr, true, 3, true, verifyOnly);
  EXPECT_EQ(check.report.outcome, LoadOutcome::VerifyFailed);
  char first[16], last[16];
  std::snprintf(first, sizeof first, "0x%06X", Base());
  std::snprintf(last, sizeof last, "0x%06X", Base() + kRomSize - 1);
  EXPECT_EQ(check.report.flashState,
            std::string("flash untouched, but it differs from the ROM file at ") + first + ".." + last);
  EXPECT_EQ(check.erases, 0u);
  EXPECT_EQ(check.report.bytesProgrammed, 0u);
}

// A byte that stayed erased though its frame was ACKed: verify finds it and
// programs it again. Without verify the load would have said completed.
TEST_P(Verify, AByteThatDidNotTakeIsProgrammedAgain) {
  const uint32_t cell = WeakCell();
  const Load unverified = Run([cell](sim::BoardOptions& o) { o.weakCell = cell; }, false);
  EXPECT_EQ(unverified.report.outcome, LoadOutcome::Done);
  EXPECT_EQ(unverified.report.flashState, "flash written");
  EXPECT_FALSE(unverified.flashHoldsRom);

  const Load load = Run([cell](sim::BoardOptions& o) { o.weakCell = cell; });
  EXPECT_EQ(load.report.outcome, LoadOutcome::Done) << load.report.reason;
  EXPECT_EQ(load.report.flashState, VerifiedText());
  EXPECT_GE(load.report.resends, 1u);
  EXPECT_TRUE(load.flashHoldsRom);
}

// A byte that lost a bit only an erase gives back. Our own monitor (kinds 2
// and 8) erases that sector and programs it again; a board's own monitor
// erases only the whole chip, and the load erases and programs again.
// Without retries the load fails, says where, and says a new erase is needed.
TEST_P(Verify, AByteThatLostABitIsErasedAgainOrNamed) {
  const uint32_t cell = WeakCell();
  auto lostBit = [cell](sim::BoardOptions& o) {
    o.weakCell = cell;
    o.weakCellStaysErased = false;
  };
  const Load load = Run(lostBit);
  EXPECT_EQ(load.report.outcome, LoadOutcome::Done) << load.report.reason;
  EXPECT_EQ(load.report.flashState, VerifiedText());
  EXPECT_TRUE(load.flashHoldsRom);
  EXPECT_EQ(load.erases, Kind() == 9 ? 2u : 1u) << "a chip erase again only where no sector erase is offered";

  const Load named = Run(lostBit, true, 0);
  char at[16];
  std::snprintf(at, sizeof at, "0x%06X", cell);
  EXPECT_EQ(named.report.outcome, LoadOutcome::VerifyFailed);
  EXPECT_EQ(named.report.reason, std::string("1 bytes differ from the ROM file at ") + at +
                                     " (bits only an erase sets again: the flash needs a new erase)");
  EXPECT_EQ(named.report.flashState, std::string("flash written but differs from the ROM file at ") + at);
  EXPECT_EQ(named.statuses.back(), status::kRomError);

  // A monitor we did not write gets its chip erased for what it read back
  // only with the operator's --repair.
  if (Kind() == 9) {
    const Load unrepaired = Run(lostBit, true, 3, false);
    EXPECT_EQ(unrepaired.report.outcome, LoadOutcome::VerifyFailed);
    EXPECT_EQ(unrepaired.erases, 1u);
    EXPECT_EQ(unrepaired.report.flashState, std::string("flash written but differs from the ROM file at ") + at);
  }
}

// A monitor whose 0x80 means something else answers well-formed frames that
// read nothing like the flash: reported as such, never grounds to program
// or erase anything. Our own monitor is asked for checksums, not reads.
TEST_P(Verify, ReadAnswersThatDoNotLookLikeTheFlashEraseNothing) {
  if (Kind() != 9) GTEST_SKIP() << "our own monitor proves the flash by its checksum";
  const Load load = Run([](sim::BoardOptions& o) { o.foreignReadAnswers = true; });
  EXPECT_EQ(load.report.outcome, LoadOutcome::VerifyFailed);
  EXPECT_NE(load.report.reason.find("do not look like this flash"), std::string::npos) << load.report.reason;
  EXPECT_EQ(load.report.flashState,
            "flash written, not verified (the monitor's read answers do not look like this flash)");
  EXPECT_EQ(load.erases, 1u) << "no chip erase for answers that are not reads";
  EXPECT_EQ(load.report.resends, 0u) << "nothing programmed again";
  EXPECT_TRUE(load.flashHoldsRom);
}

// A board's own monitor that reads nothing back (it still answers pings):
// completed, and said so. Our own monitor always reads: its silence fails
// the load rather than pass it unproven.
TEST_P(Verify, AMonitorThatReadsNothingBackIsSaidSo) {
  const Load load = Run([](sim::BoardOptions& o) { o.noMemoryRead = true; });
  EXPECT_TRUE(load.flashHoldsRom);
  if (Kind() == 9) {
    EXPECT_EQ(load.report.outcome, LoadOutcome::Done) << load.report.reason;
    EXPECT_EQ(load.report.flashState, "flash written, not verified (the monitor offers no read)");
  } else {
    EXPECT_EQ(load.report.outcome, LoadOutcome::VerifyFailed);
    EXPECT_EQ(load.report.reason, "no answer to the read of 0x400000..0x4000F7");
    EXPECT_EQ(load.report.flashState, "flash written, not verified (the reads went unanswered)");
  }
}

// Faults of one programming frame: each is made good by sending the frame
// again, and no answer is taken for another frame's.
TEST_P(Verify, ALostOrRefusedFrameIsSentAgain) {
  const uint32_t first = Run(nullptr).framesBeforeProgramming;
  ASSERT_GT(first, 0u);
  const uint32_t frame = first + 3;
  const struct {
    const char* name;
    std::function<void(sim::BoardOptions&)> fault;
  } cases[] = {
      {"NAK", [frame](sim::BoardOptions& o) { o.nakFrames = {frame}; }},
      {"answer lost", [frame](sim::BoardOptions& o) { o.answerLostFrames = {frame}; }},
      {"frame lost", [frame](sim::BoardOptions& o) { o.lostFrames = {frame}; }},
      {"answer late", [frame](sim::BoardOptions& o) { o.lateAnswerFrames = {frame}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Load load = Run(c.fault);
    EXPECT_EQ(load.report.outcome, LoadOutcome::Done) << load.report.reason;
    EXPECT_EQ(load.report.flashState, VerifiedText());
    EXPECT_TRUE(load.flashHoldsRom);
  }
}

// The route no frame check sees: the STX of a programming frame is lost, the
// board reads the frame's bytes as bytes between frames and answers a 0x05
// among its data as a ping. That ACK looks like the frame's answer, and the
// block is never written. Without verify the load says completed over a
// wrong flash; with it the block is found erased and programmed again.
TEST_P(Verify, AnAckToAPingInsideALostFrameIsCaught) {
  // The first block holds 0x05 bytes; the rest is the usual pattern.
  {
    std::ofstream out(rom_, std::ios::trunc);
    out << "S00600004844521B\n";
    for (uint32_t at = 0; at < kRomSize; at += 32) {
      std::vector<uint8_t> data(32);
      for (uint32_t i = 0; i < 32; ++i) data[i] = want_[at + i] = at < 224 ? 0x05 : want_[at + i];
      out << testing::RecordLine(3, Base() + at, data) << "\n";
    }
    out << "S70500000000FA\n";
  }
  const uint32_t first = Run(nullptr, false).framesBeforeProgramming;
  auto lostStx = [first](sim::BoardOptions& o) { o.lostStartOfFrame = first + 1; };

  const Load unverified = Run(lostStx, false);
  EXPECT_EQ(unverified.report.outcome, LoadOutcome::Done);
  EXPECT_EQ(unverified.report.flashState, "flash written");
  EXPECT_FALSE(unverified.flashHoldsRom);

  const Load load = Run(lostStx);
  EXPECT_EQ(load.report.outcome, LoadOutcome::Done) << load.report.reason;
  EXPECT_EQ(load.report.flashState, VerifiedText());
  EXPECT_GE(load.report.resends, 1u);
  EXPECT_TRUE(load.flashHoldsRom);
}

// A programming frame whose address changed on the line with its sum still
// right: the block is ACKed and written elsewhere, and its own place reads
// erased. Programming it again there would pass verify over a flash that
// holds data the file does not have; the load instead erases again (a chip
// erase on a board's own monitor, only with the operator's repair), or fails
// saying why. Never "verified" with the stray block still in the flash.
TEST_P(Verify, ABlockWrittenElsewhereIsNeverVerified) {
  fast_ = false;  // our own monitor on the protocol path, checksums and all
  MoveTheSecondBlock();
  const Load repaired = Run(nullptr);
  ASSERT_GT(stray_.length, 0u) << "no programming frame was moved";
  EXPECT_EQ(repaired.report.outcome, LoadOutcome::Done) << repaired.report.reason;
  EXPECT_EQ(repaired.report.flashState, VerifiedText());
  EXPECT_TRUE(repaired.flashHoldsRom);
  EXPECT_TRUE(repaired.strayErased) << "the moved block is still in the flash";

  char sent[16], landed[16];
  std::snprintf(sent, sizeof sent, "0x%06X", stray_.sent);
  std::snprintf(landed, sizeof landed, "0x%06X", stray_.landed);
  // Without repairs: a failed verify that names the unwritten block and, on
  // our own monitor, where it went (the checksum of what the erase left).
  MoveTheSecondBlock();
  const Load named = Run(nullptr, true, 0);
  EXPECT_EQ(named.report.outcome, LoadOutcome::VerifyFailed);
  EXPECT_NE(named.report.reason.find("read back unwritten"), std::string::npos) << named.report.reason;
  EXPECT_NE(named.report.flashState.find(std::string("differs from the ROM file at ") + sent), std::string::npos)
      << named.report.flashState;
  if (Kind() != 9) {
    EXPECT_NE(named.report.flashState.find(landed), std::string::npos) << named.report.flashState;
  }

  // A board's own monitor's chip is erased for it only on the operator's word.
  if (Kind() == 9) {
    MoveTheSecondBlock();
    const Load unrepaired = Run(nullptr, true, 3, false);
    EXPECT_EQ(unrepaired.report.outcome, LoadOutcome::VerifyFailed);
    EXPECT_EQ(unrepaired.erases, 1u);
    EXPECT_FALSE(unrepaired.strayErased);
  }
}

// A board's own monitor's flash is read back outside the file too within a
// stated flash range, where the chip erase is to have left it empty: a
// block moved there is found there too.
TEST_P(Verify, AFlashRangeIsReadOutsideTheFile) {
  if (Kind() != 9) GTEST_SKIP() << "our own monitor's chip window is known and proven by checksums";
  // Far enough to hold where the moved block lands.
  constexpr uint32_t kRange = 0x22000;
  flashRange_ = AddressWindow{Base(), Base() + kRange - 1};
  const Load clean = Run(nullptr);
  EXPECT_EQ(clean.report.outcome, LoadOutcome::Done) << clean.report.reason;
  EXPECT_EQ(clean.report.flashState, "flash written and verified");
  EXPECT_GE(clean.verifyFrames, kRange / 248) << "the range is read back";

  MoveTheSecondBlock();
  const Load named = Run(nullptr, true, 0);
  char landed[16];
  std::snprintf(landed, sizeof landed, "0x%06X", stray_.landed);
  EXPECT_EQ(named.report.outcome, LoadOutcome::VerifyFailed);
  EXPECT_NE(named.report.flashState.find(landed), std::string::npos) << named.report.flashState;
}

INSTANTIATE_TEST_SUITE_P(Kinds, Verify, ::testing::Values(2, 8, 9),
                         [](const ::testing::TestParamInfo<int>& i) { return "kind" + std::to_string(i.param); });

}  // namespace
}  // namespace vadra
