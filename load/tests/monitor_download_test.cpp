// DownloadMonitor against the recording fake: the blocks each image goes out
// in, the progress positions, the run and rate commands, and the failures.
// These are the protocol's download (--no-fast); the first stage's is tested
// against the simulated board (tests/sim/first_stage_load_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>

#include <memory>
#include <ostream>
#include <string>

#include "fake_target.h"
#include "vadra/base/result_printing.h"
#include "recording_view.h"
#include "vadra/load/monitor_download.h"
#include "vadra/monitors/monitor_images.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/protocol/monitor_link.h"

namespace vadra {
namespace {

using testing::FakeSession;
using testing::FakeTarget;
using testing::RecordingView;

struct Block {
  uint32_t address;
  size_t size;
};

struct DownloadCase {
  int kind;
  size_t writes;
  std::vector<Block> someBlocks;  // blocks that must be among the writes, in order
  uint32_t runAddress;
  uint8_t baudCode;
  int32_t baud;
  // The connect stage's 9600 probe stored settings without parity; a kind 9
  // or 10 handshake leaves the construction defaults (odd parity).
  bool probed = true;
};

void PrintTo(const DownloadCase& c, std::ostream* os) {
  *os << "kind " << c.kind << (c.probed ? ", probed" : ", handshake");
}

class Download : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(Download, WritesRunsAndSwitchesRate) {
  const DownloadCase c = GetParam();
  FakeTarget fake(c.kind);
  fake.fast = false;
  RecordingView view;
  FakeSession s(fake, false, &view);
  MonitorLink& link = *s.session.board.link;
  if (c.probed) (void)link.ApplySettings({c.kind == 10 ? 38400 : 9600, 0, 0, 8});
  else (void)link.port.SetLineSettings(c.kind == 10 ? 38400 : 9600, 0, 8, 0);

  const DownloadResult r = DownloadMonitor(s.session);
  ASSERT_TRUE(r.ok()) << r.reason();
  EXPECT_TRUE(s.session.board.monitorRunning);

  const auto writes = fake.Frames(0x81);
  ASSERT_EQ(writes.size(), c.writes);
  size_t next = 0, total = 0;
  for (const auto& w : writes) {
    total += w.DataLength();
    EXPECT_LE(w.DataLength(), 245u);
    if (next < c.someBlocks.size() && w.Address() == c.someBlocks[next].address) {
      EXPECT_EQ(w.DataLength(), c.someBlocks[next].size) << std::hex << w.Address();
      ++next;
    }
  }
  EXPECT_EQ(next, c.someBlocks.size()) << "a listed block is missing";
  size_t imageBytes = 0;
  for (const LoadRange& range : FindTargetKind(c.kind)->monitor->loadRanges) {
    imageBytes += range.last - range.first + 1;
  }
  EXPECT_EQ(total, imageBytes);

  // After the writes: run, then the rate command, nothing else.
  ASSERT_GE(fake.frames.size(), 2u);
  const auto& run = fake.frames[fake.frames.size() - 2];
  const auto& rate = fake.frames.back();
  EXPECT_EQ(run.command, 0x82);
  EXPECT_EQ(run.Address(), c.runAddress);
  EXPECT_EQ(rate.command, 0x86);
  EXPECT_EQ(rate.payload, std::vector<uint8_t>{c.baudCode});
  // The rate command goes out at the old rate; then the PC side follows,
  // keeping the rest of the link's stored settings (8O1 from construction).
  EXPECT_NE(rate.settings.baudRate, c.baud);
  EXPECT_EQ(fake.current, (LineSettings{c.baud, uint16_t(c.probed ? 0 : 1), 0, 8}));
  EXPECT_EQ(view.positions.back(), view.maximum);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Download,
    ::testing::Values(
        DownloadCase{9, 11, {{0x800, 224}, {0x8E0, 224}, {0xFE0, 224}, {0x10C0, 64}}, 0x800, 14, 115200,
                     false},
        DownloadCase{9, 11, {{0x10C0, 64}}, 0x800, 14, 115200, true},
        DownloadCase{10, 19, {{0x800, 224}, {0x16E0, 224}, {0x17C0, 64}}, 0x800, 14, 115200, false},
        DownloadCase{2, 17, {{0x4901C6, 225}, {0x49062B, 235}, {0x4A0000, 225}, {0x490000, 225},
                             {0x4901C2, 4}, {0x4907AC, 225}}, 0x490000, 12, 38400},
        DownloadCase{3, 17, {{0x49062B, 235}}, 0x490000, 12, 38400},
        DownloadCase{4, 17, {{0x49062B, 235}}, 0x490000, 12, 38400},
        DownloadCase{6, 17, {{0x49062B, 235}}, 0x490000, 12, 38400},
        DownloadCase{7, 17, {{0x49062B, 235}}, 0x490000, 12, 38400},
        DownloadCase{5, 18, {{0x5081C6, 225}, {0x510000, 225}, {0x508000, 225}}, 0x508000, 12, 38400},
        DownloadCase{1, 22, {{0x490286, 225}, {0x4A0000, 225}, {0x4901C6, 192}}, 0x490000, 12, 38400},
        DownloadCase{8, 18, {{0x6001C6, 225}, {0x610000, 225}, {0x600000, 225}}, 0x600000, 12, 38400}));

TEST(DownloadMonitorTest, Kind9ProgressAndBlocks) {
  FakeTarget fake(9);
  RecordingView view;
  FakeSession s(fake, false, &view);
  ASSERT_TRUE(DownloadMonitor(s.session).ok());
  // One position a block, spread evenly over the bar's 160 steps: the image
  // has fewer records than the bar has steps, and the bar must not jump
  // from under half to full at the end.
  ASSERT_EQ(view.positions.size(), 11u);
  EXPECT_EQ(view.positions.back(), 160);
  for (size_t i = 1; i + 1 < view.positions.size(); ++i) {
    const int32_t step = view.positions[i] - view.positions[i - 1];
    EXPECT_TRUE(step >= 14 && step <= 17) << "block " << i << " moved the bar by " << step;
  }
  EXPECT_GE(view.positions[9], 150);
  const auto writes = fake.Frames(0x81);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(writes[i].Address(), 0x800 + 224 * i);
    EXPECT_EQ(writes[i].DataLength(), 224u);
  }
  // The bytes written are the image's.
  EXPECT_EQ(writes[0].payload[4], 0xBB);
}

TEST(DownloadMonitorTest, RunningMonitorSendsNothing) {
  FakeTarget fake(9);
  FakeSession s(fake, true);
  EXPECT_EQ(DownloadMonitor(s.session), Downloaded::kAlreadyRunning);
  EXPECT_TRUE(fake.frames.empty());
}

TEST(DownloadMonitorTest, BrokenImageTextStopsTheDownload) {
  FakeTarget fake(9);
  // One good record, then text that is not a record.
  FakeSession s(fake, false, nullptr,
                std::make_shared<const std::string>("S3090000080001020304E2X3090000080401020304DE"));
  const DownloadResult r = DownloadMonitor(s.session);
  EXPECT_EQ(r, LoadError::kImageFaulty);
  EXPECT_NE(r.reason().find("monitor image"), std::string::npos) << r.reason();
  EXPECT_FALSE(s.session.board.monitorRunning);
  EXPECT_TRUE(fake.Frames(0x82).empty());
}

TEST(DownloadMonitorTest, UnansweredBlockStopsTheDownload) {
  FakeTarget fake(9);
  fake.retries = 0;  // the frame layer's own attempts alone
  FakeSession s(fake, false);
  fake.respond = [&](const testing::SentFrame& f, size_t) {
    return f.Address() == 0x8E0 ? std::vector<uint8_t>{} : fake.DefaultReply(f);
  };
  const DownloadResult r = DownloadMonitor(s.session);
  EXPECT_EQ(r, LoadError::kBlockFailed);
  EXPECT_NE(r.reason().find("0x0008E0"), std::string::npos) << r.reason();
  EXPECT_FALSE(s.session.board.monitorRunning);
  // Five attempts at the silent block, and nothing after it.
  EXPECT_EQ(fake.frames.size(), 1u + 5u);
  EXPECT_EQ(fake.frames.back().Address(), 0x8E0u);
}

// A NAK means the block did not land: it is sent again, and a monitor with
// a block missing is never started. After a fault the whole image goes a
// second time (the boot firmware cannot read it back).
TEST(DownloadMonitorTest, RefusedBlockIsSentAgainThenFails) {
  for (const int naks : {1, 3, 4}) {
    SCOPED_TRACE(std::to_string(naks) + " NAK(s)");
    FakeTarget fake(9);
    FakeSession s(fake, false);
    int refused = 0;
    fake.respond = [&](const testing::SentFrame& f, size_t) {
      if (f.command == 0x81 && f.Address() == 0x8E0 && refused < naks) {
        ++refused;
        return std::vector<uint8_t>{0x15};
      }
      return fake.DefaultReply(f);
    };
    const DownloadResult r = DownloadMonitor(s.session);
    size_t sent = 0;
    for (const auto& f : fake.Frames(0x81)) sent += f.Address() == 0x8E0;
    if (naks <= 3) {
      EXPECT_TRUE(r.ok()) << r.reason();
      EXPECT_EQ(sent, size_t(naks) + 2) << "the refused sendings, the one taken, the second pass";
      EXPECT_EQ(fake.Frames(0x82).size(), 1u);
      // The second pass ends with the image's last block, just before the call.
      const auto writes = fake.Frames(0x81);
      const auto firstPassEnd = std::find_if(writes.begin(), writes.end(), [&](const testing::SentFrame& f) {
        return f.Address() + f.DataLength() == writes.back().Address() + writes.back().DataLength();
      });
      EXPECT_NE(firstPassEnd, writes.end() - 1) << "the image went once only";
    } else {
      EXPECT_EQ(r, LoadError::kBlockFailed);
      EXPECT_NE(r.reason().find("0x0008E0"), std::string::npos) << r.reason();
      EXPECT_NE(r.reason().find("refused (NAK) 4 times"), std::string::npos) << r.reason();
      EXPECT_EQ(sent, 4u);
      EXPECT_TRUE(fake.Frames(0x82).empty()) << "a monitor with a block missing was started";
      EXPECT_FALSE(s.session.board.monitorRunning);
    }
  }
}

// Without an answer to the rate change, or (our own monitor) to a ping at
// the new rate, no monitor runs: the download fails within seconds. A board
// that stays at its boot firmware's rate (the call was lost) is called once
// more; a monitor whose answer to the rate change was lost answers a ping at
// the new rate and runs. A board's own monitor that answered the rate change
// is sent nothing more: no ping, whose answer it never promised.
TEST(DownloadMonitorTest, AMonitorThatDoesNotAnswerFailsTheDownloadAtOnce) {
  const struct {
    const char* what;
    int kind;
    bool answersRate;
    bool answersPings;
    int32_t pingRate;  // 0: pings are answered at any rate
    bool started;  // else the run failed
    const char* reason;
    size_t calls, rateFrames;
  } cases[] = {
      {"no answer to 0x86", 9, false, true, 9600, false,
       "the monitor did not start (no answer to the change to 115200 baud)", 2, 10},
      {"our monitor, no answer at the new rate", 2, true, false, 0, false,
       "the monitor did not start (no answer at 38400 baud)", 1, 1},
      {"the board's own monitor is not pinged at the new rate", 9, true, false, 0, true, "", 1, 1},
      {"the answer to 0x86 lost", 9, false, true, 115200, true, "", 1, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTarget fake(c.kind);
    fake.fast = false;
    FakeSession s(fake, false);
    fake.answersPings = c.answersPings;
    fake.pingRate = c.pingRate;
    fake.respond = [&](const testing::SentFrame& f, size_t) {
      return f.command == 0x86 && !c.answersRate ? std::vector<uint8_t>{} : fake.DefaultReply(f);
    };
    const auto t0 = std::chrono::steady_clock::now();
    const DownloadResult r = DownloadMonitor(s.session);
    const auto took = std::chrono::steady_clock::now() - t0;
    if (c.started) {
      EXPECT_EQ(r, Downloaded::kStarted);
    } else {
      EXPECT_EQ(r, LoadError::kRunFailed);
    }
    EXPECT_EQ(r.reason(), c.reason);
    EXPECT_EQ(s.session.board.monitorRunning, c.started);
    EXPECT_EQ(fake.Frames(0x82).size(), c.calls);
    EXPECT_EQ(fake.Frames(0x86).size(), c.rateFrames);
    // An answered rate change is all a board's own monitor is sent there.
    if (!s.session.board.OurMonitor() && c.answersRate) {
      EXPECT_EQ(fake.pings, 0);
    }
    // The blocks and the run take about a second on this fake; the rest is
    // the rate change's and the pings' waits, twice where the call is made
    // again.
    EXPECT_LT(took, std::chrono::milliseconds(6500));
  }
}

}  // namespace
}  // namespace vadra
