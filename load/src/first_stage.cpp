#include "first_stage.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "block_send.h"
#include "crc32.h"
#include "fast_frame.h"
#include "first_stage_line.h"
#include "load_text.h"
#include "vadra/monitors/fast_stage.h"
#include "vadra/monitors/first_stage.h"
#include "vadra/protocol/line_pace.h"
#include "vadra/rom/decode_error.h"
#include "vadra/rom/image_walker.h"

namespace vadra {

using load_text::Hex;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kStageBaud = 57600;
// The stage goes back to the boot rate when no good frame came at 57600
// within about a second of its start: then the loader finds it there.
constexpr std::chrono::milliseconds kStageBackAtBootRate{1300};
// Probes at 57600 while the stage surely still listens there.
constexpr int kProbesAtStageRate = 3;
constexpr int kSendings = 5;
// A byte at 57600 costs 1/6 of one at 9600: the bar's units, so that it
// moves as evenly through the stage's part as through the monitor's.
constexpr uint64_t kStageByteUnits = kStageBaud / 9600;
// What the stage takes for a checksum beyond the frame: about 400 clocks a
// byte at 16 MHz.
std::chrono::milliseconds ChecksumWork(size_t bytes) { return std::chrono::milliseconds(1 + bytes / 40); }

// The monitor image's bytes by address, joined into runs of consecutive
// addresses: what the stage writes and proves.
struct ByteRun {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
  const char* what = "monitor";  // for the operator's reasons
};

// What the first stage uses from its first address: code and frame buffer.
constexpr uint32_t kFirstStageRoom = 0x800;

// The fast stage's code, brought in beside the monitor when the load will
// take it: at 57600 here rather than in the monitor's frames at 38400. Not
// where the first stage itself runs.
std::optional<ByteRun> FastStageCode(const LoadPass& session, const FirstStageImage& first) {
  const FastStageImage* fast = FastStageFor(session.board.row.kind);
  if (fast == nullptr || !session.programmingFollows || !session.options.fast) return std::nullopt;
  const uint64_t fastEnd = uint64_t{fast->address} + fast->bytes.size();
  const uint64_t firstEnd = uint64_t{first.address} + kFirstStageRoom;
  if (fast->address < firstEnd && first.address < fastEnd) return std::nullopt;
  return ByteRun{fast->address, {fast->bytes.begin(), fast->bytes.end()}, "fast stage"};
}

Result<std::vector<ByteRun>, LoadError> MonitorRuns(const char* text) {
  std::map<uint32_t, std::vector<uint8_t>> records;
  ImageWalker walker(text);
  for (;;) {
    uint8_t data[kMaxRecordData];
    uint32_t address = 0;
    int length = 0;
    const int r = walker.NextImageRecord(data, address, length);
    if (r == -1) return Fail(LoadError::kImageFaulty, "monitor image: " + walker.ImageWalkError().Text());
    if (r == 0) break;
    records[address].assign(data, data + length);
  }
  std::vector<ByteRun> runs;
  for (auto& [address, bytes] : records) {
    if (runs.empty() || runs.back().address + runs.back().bytes.size() != address) runs.push_back({address, {}});
    runs.back().bytes.insert(runs.back().bytes.end(), bytes.begin(), bytes.end());
  }
  return runs;
}

// The bar over the whole download: the stage's bytes, then the monitor's.
class DownloadBar {
 public:
  DownloadBar(LoadPass& session, uint64_t stageBytes, uint64_t monitorBytes)
      : session_(session), total_(stageBytes * kStageByteUnits + monitorBytes) {
    session_.progressCount = 0;
  }
  void StageBytes(uint64_t n) { Step(n * kStageByteUnits); }
  void MonitorBytes(uint64_t n) { Step(n); }

 private:
  void Step(uint64_t units) {
    done_ += units;
    const int32_t maximum = session_.view ? session_.view->ProgressMaximum() : 0;
    if (maximum <= 0 || total_ == 0) return;
    // The full bar is the download's end, shown once by its caller.
    session_.progressCount = static_cast<int32_t>(std::min(done_ * uint64_t(maximum) / total_, uint64_t(maximum - 1)));
    session_.ShowProgress(session_.progressCount);
  }
  LoadPass& session_;
  uint64_t total_;
  uint64_t done_ = 0;
};

// The stage into RAM with the boot firmware's 0x81 frames, a frame's worth
// at a time so that the bar moves. Empty when every piece was taken.
Result<void, LoadError> WriteStage(LoadPass& session, const FirstStageImage& stage, DownloadBar* bar) {
  const std::span<const uint8_t> bytes = stage.bytes;
  for (size_t at = 0; at < bytes.size(); at += kMaxChunk) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kMaxChunk, bytes.size() - at));
    std::memcpy(session.transferBuffer.get(), bytes.data() + at, n);
    const uint32_t address = stage.address + static_cast<uint32_t>(at);
    const BlockSent sent = SendBlock(session, address, n, 0x81);
    if (sent != BlockSent::kTaken) {
      return Fail(LoadError::kBlockFailed, "first stage block at " + Hex(address) + " (" + std::to_string(n) +
                                               " bytes): " + BlockSentText(sent, session));
    }
    if (bar) bar->StageBytes(n);
  }
  return {};
}

// Where the stage answers after its call: at 57600, else (after the time it
// waits there) at the boot rate, else nowhere.
enum class StageAnswers { kAtStageRate, kAtBootRate, kNowhere };

StageAnswers FindStage(MonitorLink& link, FirstStageLine& line, const LineSettings& boot, Clock::time_point called) {
  // A port that cannot go to 57600 sends no probe: at the boot rate it would
  // reach the stage as noise, and its long spaces as a break.
  LineSettings stageRate = boot;
  stageRate.baudRate = kStageBaud;
  if (link.ApplySettings(stageRate)) {
    (void)link.port.PurgeInput();
    if (line.Call(kStreamQuery, {}, kProbesAtStageRate)) return StageAnswers::kAtStageRate;
    if (link.stop().Requested()) return StageAnswers::kNowhere;
  }
  (void)link.ApplySettings(boot);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - called);
  if (waited < kStageBackAtBootRate && !link.stop().PauseMs(int((kStageBackAtBootRate - waited).count()))) {
    return StageAnswers::kNowhere;
  }
  (void)link.port.PurgeInput();
  return line.Call(kStreamQuery, {}, 3) ? StageAnswers::kAtBootRate : StageAnswers::kNowhere;
}

// The W frames' data size follows the line: halved (down to
// kFirstStageLeastData) after a frame that needed a second sending, doubled
// again after a run of them taken at the first.
// Every run of the monitor in W frames, then each run's CRC-32 against the
// image's; a run that differs is written again, within the retries. A W
// whose every sending went unanswered goes again smaller while the stage
// answers a probe, and only one of the smallest that stays unanswered
// through the retries' rounds ends it.
Result<void, LoadError> BringMonitorIn(LoadPass& session, FirstStageLine& line, const std::vector<ByteRun>& runs,
                                       DownloadBar& bar) {
  const int rounds = 1 + std::max(0, session.options.retries);
  const uint32_t resentBefore = line.resentFrames;
  struct CountResends {
    LoadPass& s;
    FirstStageLine& l;
    uint32_t before;
    ~CountResends() { s.resends += l.resentFrames - before; }
  } count{session, line, resentBefore};
  LinePace piece(kFirstStageMostData, kFirstStageLeastData);
  const auto writeRun = [&](const ByteRun& run, bool showProgress) -> Result<void, LoadError> {
    int unansweredRounds = 0;  // of the smallest frame at `at`
    for (size_t at = 0; at < run.bytes.size();) {
      const size_t n = std::min<size_t>(piece.Piece(), run.bytes.size() - at);
      const uint32_t address = run.address + static_cast<uint32_t>(at);
      std::vector<uint8_t> payload = AddressPayload(address);
      payload.insert(payload.end(), run.bytes.begin() + long(at), run.bytes.begin() + long(at + n));
      const uint32_t resent = line.resentFrames;
      const auto answer = line.Call(kFirstStageWrite, payload, kSendings);
      if (session.board.link->stop().Requested()) return Fail(LoadError::kBlockFailed, "stopped");
      if (answer && answer->cmd == kStreamAck) {
        if (line.resentFrames != resent) piece.Lost();
        else piece.Clean();
        if (showProgress) bar.MonitorBytes(n);
        at += n;
        unansweredRounds = 0;
        continue;
      }
      // Smaller frames are tried only while the stage still answers a probe,
      // which a short frame gets through.
      const bool again = !answer && !session.board.link->port.LineLost() &&
                         (piece.Piece() > kFirstStageLeastData || ++unansweredRounds < rounds) &&
                         line.Call(kStreamQuery, {}, kSendings).has_value();
      if (again) {
        piece.Lost();
        continue;
      }
      return Fail(LoadError::kBlockFailed, std::string(run.what) + " block at " + Hex(address) + " (" +
                                               std::to_string(n) + " bytes): " +
                                               (answer ? "refused by the first stage" : "no answer from the first stage"));
    }
    return {};
  };
  for (const ByteRun& run : runs) {
    if (auto written = writeRun(run, true); !written) return written.failure();
  }
  for (const ByteRun& run : runs) {
    const uint32_t want = Crc32(run.bytes.data(), run.bytes.size());
    for (int round = 1;; ++round) {
      const auto answer = line.Call(kStreamChecksum, ChecksumPayload(run.address, uint32_t(run.bytes.size())),
                                    kSendings, ChecksumWork(run.bytes.size()));
      const bool proven = answer && answer->cmd == kStreamChecksum && answer->payload.size() == 4 &&
                          (uint32_t{answer->payload[0]} << 24 | uint32_t{answer->payload[1]} << 16 |
                           uint32_t{answer->payload[2]} << 8 | answer->payload[3]) == want;
      if (proven) break;
      const std::string range =
          std::string(run.what) + " at " + Hex(run.address) + " (" + std::to_string(run.bytes.size()) + " bytes)";
      if (!answer) return Fail(LoadError::kBlockFailed, range + ": no checksum from the first stage");
      if (round == rounds) return Fail(LoadError::kBlockFailed, range + ": its CRC-32 differs after " +
                                                                    std::to_string(rounds) + " writes");
      ++session.resends;
      if (auto written = writeRun(run, false); !written) return written.failure();
    }
  }
  return {};
}

}  // namespace

bool FirstStageWanted(const LoadPass& session) {
  return session.options.fast && session.board.OurMonitor() && FirstStageFor(session.board.row.kind) != nullptr;
}

FirstStageResult DownloadThroughFirstStage(LoadPass& session) {
  if (!session.board.link) return Fail(LoadError::kBlockFailed, "no link to the target");
  MonitorLink& link = *session.board.link;
  const FirstStageImage& stage = *FirstStageFor(session.board.row.kind);
  const MonitorImageInfo& image = *session.board.row.monitor;
  auto runs = MonitorRuns(session.board.MonitorImageText());
  if (!runs) return runs.failure();
  if (auto fast = FastStageCode(session, stage)) runs->push_back(std::move(*fast));
  uint64_t monitorBytes = 0;
  for (const ByteRun& run : *runs) monitorBytes += run.bytes.size();
  DownloadBar bar(session, stage.bytes.size(), monitorBytes);

  // As for the whole monitor: on a line that has shown a fault the stage is
  // sent twice, since the boot firmware's frames can pass a fault unseen
  // and the firmware cannot read its RAM back.
  const uint32_t resendsBefore = session.resends;
  if (auto written = WriteStage(session, stage, &bar); !written) return written.failure();
  if (session.resends != resendsBefore) {
    if (auto written = WriteStage(session, stage, nullptr); !written) return written.failure();
  }

  const LineSettings boot = link.settings;
  RunAt(link, stage.address);
  const Clock::time_point called = Clock::now() - std::chrono::milliseconds(75);  // RunAt's pause after the call
  FirstStageLine line(link);
  const StageAnswers where = FindStage(link, line, boot, called);
  if (link.stop().Requested()) return Fail(LoadError::kRunFailed, "stopped");
  if (where == StageAnswers::kNowhere) {
    // The call may not have arrived: the boot firmware then still answers,
    // and takes the whole monitor as before.
    if (PingRetry(link)) {
      session.path.firstStageNote = "first stage did not answer: the monitor was downloaded whole at " +
                                    std::to_string(boot.baudRate) + " baud";
      return FirstStageTaken::kBootFirmware;
    }
    return Fail(LoadError::kRunFailed, "the first stage did not answer (at 57600 or " +
                                           std::to_string(boot.baudRate) + " baud)");
  }
  if (where == StageAnswers::kAtBootRate) {
    session.path.firstStageNote = "first stage did not answer at 57600 baud: the monitor went through it at " +
                                  std::to_string(boot.baudRate) + " baud";
  }

  if (auto in = BringMonitorIn(session, line, *runs, bar); !in) {
    (void)link.ApplySettings(boot);
    return in.failure();
  }
  // Every range is proven: the monitor may run. A lost answer to the jump
  // shows in the rate change that follows.
  (void)line.Call(kFirstStageGo, AddressPayload(image.runAddress), 3);
  (void)link.ApplySettings(boot);
  if (session.view && monitorBytes > 0) session.ShowProgressMaximum();
  return FirstStageTaken::kEntered;
}

}  // namespace vadra
