// Our monitor left running by a load cut off: a fast stage still streaming is
// found whatever number it expects and sent back to the monitor, and only a
// load through our monitor's fast stage looks for either; any other pass's
// connect sends exactly what it always sent.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_port.h"
#include "fast_frame.h"
#include "stage_left_running.h"
#include "vadra/base/result_printing.h"
#include "vadra/load/resume.h"

namespace vadra {

namespace {

using testing::Bytes;
using testing::FakeLine;

// A fast stage by its sequence rules: the number it expects is executed, one
// up to 128 behind is answered again (here every such frame was answered A,
// so a repeat looks like an execution), a later one gets N with the number
// expected. Bytes at another rate than its own are noise to it.
struct ScriptedStage {
  int32_t rate = 57600;
  uint8_t expect = 0;
  bool left = false;  // its X came, with the number it expected
  StreamFrameReader reader{kMaxStreamPayload};

  void Take(FakeLine& line, const Bytes& written) {
    if (left || line.Settings().baudRate != rate) return;
    reader.Feed(written.data(), written.size());
    while (auto f = reader.Next()) {
      const auto behind = static_cast<int8_t>(static_cast<uint8_t>(f->seq - expect));
      if (behind > 0) {
        line.Queue(EncodeStreamFrame(expect, kStreamNak, nullptr, 0));
        continue;
      }
      line.Queue(EncodeStreamFrame(f->seq, kStreamAck, nullptr, 0));
      if (behind < 0) continue;
      ++expect;
      if (f->cmd == kStreamLeave) {
        left = true;
        return;
      }
    }
  }
};

// Version 1, every offer, free RAM from `freeFirst`, 64512 bytes.
Bytes OffersAnswer(uint32_t freeFirst) {
  Bytes frame = {0x02, 0x00, 0x92, 0x0A, 0x01, 0x07};
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<uint8_t>(freeFirst >> shift));
  for (uint8_t b : {0x00, 0x00, 0xFC, 0x00}) frame.push_back(b);
  uint8_t sum = 0;
  for (size_t i = 2; i < frame.size(); ++i) sum = static_cast<uint8_t>(sum + frame[i]);
  frame.push_back(sum);
  frame.push_back(0x03);
  return frame;
}

bool SentAny(const FakeLine& line, bool (*what)(const Bytes&)) {
  for (const Bytes& w : line.Writes())
    if (what(w)) return true;
  return false;
}
bool IsOffersQuestion(const Bytes& b) { return testing::IsFrame(b, 0x8B); }
bool IsRamWrite(const Bytes& b) { return testing::IsFrame(b, 0x81); }
bool HasStreamStart(const Bytes& b) {
  for (uint8_t c : b)
    if (c == kStreamStart) return true;
  return false;
}

TEST(StageLeftRunning, IsSentBackToTheMonitorWhateverNumberItExpects) {
  const struct {
    int32_t rate;
    uint8_t expect;
  } cases[] = {{57600, 0}, {57600, 1}, {57600, 127}, {57600, 128}, {57600, 129}, {57600, 200}, {57600, 255},
               // A stage cut off before its rate change stays at 38400.
               {38400, 42}};
  testing::VirtualClockScope clock;
  for (const auto& c : cases) {
    SCOPED_TRACE("stage at " + std::to_string(c.rate) + " expecting " + std::to_string(c.expect));
    StopRequest stop;
    auto line = std::make_shared<FakeLine>();
    ScriptedStage stage{c.rate, c.expect};
    line->onWrite = [&stage](FakeLine& l, const Bytes& b) { stage.Take(l, b); };
    MonitorLink link("COM1", testing::FakePortFactory(line), stop, 0, 0);
    EXPECT_TRUE(ReturnStageLeftRunning(link));
    EXPECT_TRUE(stage.left);
    EXPECT_EQ(line->Settings().baudRate, 38400);
  }
  StopRequest stop;
  auto silent = std::make_shared<FakeLine>();
  MonitorLink link("COM1", testing::FakePortFactory(silent), stop, 0, 0);
  EXPECT_FALSE(ReturnStageLeftRunning(link));
  EXPECT_EQ(silent->Settings().baudRate, 38400);
}

// A kind 2 board on the fake line. Its boot firmware answers the sync only
// when asked to; what runs answers at its own rate: our monitor (pings and
// the offer question), another monitor (pings alone), or our fast stage,
// until its X sends it back to our monitor.
struct LeftBoard {
  enum class Runs { kOurMonitor, kOtherMonitor, kOurStage };
  Runs runs = Runs::kOurMonitor;
  bool syncAnswered = false;
  uint32_t freeFirst = 0x4A0400;  // where kind 2's monitor leaves its RAM free
  ScriptedStage stage{57600, 17};

  void Attach(FakeLine& line) {
    line.onWrite = [this](FakeLine& l, const Bytes& b) {
      if (syncAnswered && b == Bytes(syncRequest, syncRequest + sizeof syncRequest)) l.Queue({0x2A, 0x2A});
      if (runs == Runs::kOurStage && !stage.left) {
        stage.Take(l, b);
        return;
      }
      if (l.Settings().baudRate != 38400) return;
      if (testing::IsPing(b)) l.Queue({kAck});
      if (runs != Runs::kOtherMonitor && IsOffersQuestion(b)) l.Queue(OffersAnswer(freeFirst));
    };
  }
};

struct PassChoice {
  bool fast = true;
  bool ownMonitor = false;  // --monitor FILE
  bool programmingFollows = true;
};

class ConnectForLoadTest : public ::testing::Test {
 protected:
  // The pass's connect on a fresh line with `board` on it; the line's writes.
  ConnectResult Connect(const PassChoice& choice, LeftBoard board, std::vector<Bytes>* writes = nullptr,
                        bool plain = false) {
    auto line = std::make_shared<FakeLine>();
    board.Attach(*line);
    BoardLinkSettings settings;
    settings.kind = 2;
    settings.driverFactory = testing::FakePortFactory(line);
    if (choice.ownMonitor) settings.monitorImage = std::make_shared<const std::string>("S9030000FC\n");
    LoadOptions options;
    options.fast = choice.fast;
    LoadPass pass(settings, stop, options);
    pass.programmingFollows = choice.programmingFollows;
    const ConnectResult r = plain ? ConnectTarget(pass.board) : ConnectForLoad(pass);
    lastLine = line;
    if (writes) *writes = line->Writes();
    return r;
  }
  testing::VirtualClockScope clock;
  StopRequest stop;
  std::shared_ptr<FakeLine> lastLine;
};

TEST_F(ConnectForLoadTest, FindsOurMonitorLeftRunningAndSkipsTheRegisterSetUp) {
  using Runs = LeftBoard::Runs;
  const struct {
    const char* name;
    LeftBoard board;
    Found expected;
  } cases[] = {
      {"our monitor at 38400", {Runs::kOurMonitor}, Found::kOurMonitorRunning},
      {"our fast stage at 57600", {Runs::kOurStage}, Found::kOurMonitorRunning},
      // The firmware answered the sync but not the ping at 9600.
      {"our monitor behind a sync answer", {Runs::kOurMonitor, true}, Found::kOurMonitorRunning},
      // Pings at 38400 but no offers: not ours, and nothing goes on.
      {"another monitor", {Runs::kOtherMonitor}, Found::kMonitorRunning},
      // Our monitor of kind 8: the board is not of the kind chosen.
      {"our monitor of another kind", {Runs::kOurMonitor, false, 0x610400}, Found::kMonitorRunning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Connect({}, c.board), c.expected);
    EXPECT_FALSE(SentAny(*lastLine, IsRamWrite)) << "no register set-up over a running monitor";
    EXPECT_EQ(lastLine->Settings().baudRate, 38400);
  }
}

// A pass that would not go through our monitor's fast stage: the same bytes
// as the connect always sent, whatever runs on the board, and the same end
// (a monitor behind a sync answer is found, "DAEMON is running ....").
TEST_F(ConnectForLoadTest, AnyOtherPassConnectsAsEver) {
  using Runs = LeftBoard::Runs;
  const struct {
    const char* name;
    PassChoice choice;
  } passes[] = {
      {"--no-fast", {false, false, true}},
      {"--monitor FILE", {true, true, true}},
      {"no programming (verify-only, identify, ...)", {true, false, false}},
  };
  const LeftBoard boards[] = {{Runs::kOurMonitor, true}, {Runs::kOurStage, false}};
  for (const auto& p : passes) {
    for (const LeftBoard& board : boards) {
      SCOPED_TRACE(std::string(p.name) + (board.syncAnswered ? ", sync answered" : ", no sync") +
                   (board.runs == Runs::kOurStage ? ", stage running" : ", monitor running"));
      std::vector<Bytes> sent, before;
      const ConnectResult r = Connect(p.choice, board, &sent);
      const ConnectResult asEver = Connect(p.choice, board, &before, true);
      EXPECT_EQ(sent, before);
      EXPECT_EQ(r.ok(), asEver.ok());
      EXPECT_EQ(r.ok() && r.value() == Found::kMonitorRunning, board.syncAnswered);
      for (const Bytes& w : sent) {
        EXPECT_FALSE(IsOffersQuestion(w));
        EXPECT_FALSE(HasStreamStart(w));
      }
    }
  }
}

}  // namespace
}  // namespace vadra
