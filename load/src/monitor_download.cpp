#include "vadra/load/monitor_download.h"

#include <algorithm>

#include "block_send.h"
#include "first_stage.h"
#include "load_text.h"
#include "vadra/load/block_assembler.h"
#include "vadra/rom/decode_error.h"
#include "vadra/rom/image_walker.h"
#include "vadra/link/deadline.h"

namespace vadra {

using load_text::Hex;

namespace {

// Our monitor changes its rate a few instructions after its answer's last
// stop bit; the local side follows after this.
constexpr int kOurMonitorRateChangeMs = 10;

// The records of the monitor image, which the bar's range is spread over:
// the images hold more or fewer records than the bar has steps.
int32_t RecordCount(const char* text) {
  ImageWalker walker(text);
  uint8_t data[kMaxRecordData];
  uint32_t address = 0;
  int length = 0;
  int32_t n = 0;
  while (walker.NextImageRecord(data, address, length) == 1) ++n;
  return n;
}

// One pass of the monitor image into the target's RAM, block by block; the
// first pass moves the progress bar. An empty result when every block was
// taken.
Result<void, LoadError> SendMonitorImage(LoadPass& session, bool showProgress) {
  if (showProgress) session.progressCount = 0;
  const int32_t maximum = showProgress && session.view ? session.view->ProgressMaximum() : 0;
  const int32_t records = maximum > 0 ? RecordCount(session.board.MonitorImageText()) : 0;
  // Where the bar stands after `count` records.
  const auto position = [&](int32_t count) {
    if (records <= 0) return count;
    return static_cast<int32_t>(int64_t{std::min(count, records)} * maximum / records);
  };
  ImageWalker walker(session.board.MonitorImageText());
  std::string failure;
  BlockAssembler blocks(session.transferBuffer.get(), BlockAssembler::FirstRecord::kTested,
                        [&](uint32_t start, uint32_t length) {
                          const std::string block =
                              "monitor block at " + Hex(start) + " (" + std::to_string(length) + " bytes): ";
                          // A monitor with a block missing must never be started.
                          const BlockSent sent = SendBlock(session, start, length, 0x81);
                          if (sent == BlockSent::kTaken) return true;
                          failure = block + BlockSentText(sent, session);
                          return false;
                        });
  for (;;) {
    uint8_t data[kMaxRecordData];
    uint32_t address = 0;
    int length = 0;
    const int r = walker.NextImageRecord(data, address, length);
    if (showProgress) ++session.progressCount;
    if (r == -1) return Fail(LoadError::kImageFaulty, "monitor image: " + walker.ImageWalkError().Text());
    if (r == 0) {
      if (!blocks.Finish()) return Fail(LoadError::kBlockFailed, failure);
      if (showProgress && blocks.blocksWritten() > 0) session.ShowProgressMaximum();
      return {};
    }
    if (!blocks.Add(address, data, uint32_t(length))) return Fail(LoadError::kBlockFailed, failure);
    if (showProgress && blocks.blocksWritten() > 0) session.ShowProgress(position(session.progressCount));
  }
}

}  // namespace

DownloadResult DownloadMonitor(LoadPass& session) {
  if (session.board.monitorRunning) return Downloaded::kAlreadyRunning;
  if (!session.board.link) return Fail(LoadError::kBlockFailed, "no link to the target");
  MonitorLink& link = *session.board.link;

  // Our monitor on the fast path comes in through the first stage, which
  // also enters it; the rate change below then goes as after the call.
  bool entered = false;
  if (FirstStageWanted(session)) {
    const FirstStageResult first = DownloadThroughFirstStage(session);
    if (!first) return first.failure();
    entered = *first == FirstStageTaken::kEntered;
  }
  if (!entered) {
    const uint32_t resendsBefore = session.resends;
    if (auto sent = SendMonitorImage(session, true); !sent) return sent.failure();
    // The boot firmware cannot read its RAM back, and two faults can pass a
    // frame's checks unseen: a lost start of frame (the board then answers a
    // 0x05 among the frame's data as a ping, with the ACK the frame's answer
    // would be), or two bit flips whose changes cancel in the sum. On a line
    // that has shown a fault the image is therefore sent a second time, so a
    // block is missing only if both passes lost it.
    if (session.resends != resendsBefore) {
      if (auto sent = SendMonitorImage(session, false); !sent) return sent.failure();
    }
  }

  const MonitorImageInfo& image = *session.board.row.monitor;
  const std::string rate = std::to_string(image.baud) + " baud";
  // The call has no answer, so a lost call shows only as silence to the rate
  // command; the monitor answers that at the old rate and then switches.
  // Silence may also be its answer lost on the way: then it already listens
  // at the new rate and answers a ping there. Otherwise the call is made
  // once more. Without either answer no monitor runs: say so now rather than
  // at the end of the erase's long wait.
  const int calls = session.options.retries > 0 ? 2 : 1;
  for (int call = 1;; ++call) {
    // The first stage made the first call itself; a call again reaches our
    // monitor's own 0x82, which starts it afresh.
    if (!entered || call > 1) RunAt(link, image.runAddress);
    if (SetTargetBaud(link, image.baud)) break;
    if (link.stop().Requested()) return Fail(LoadError::kRunFailed, "stopped");
    const LineSettings boot = link.port.CurrentSettings();
    SetLocalBaud(link, image.baud);
    if (PingRetry(link)) {
      session.board.monitorRunning = true;
      return Downloaded::kStarted;
    }
    if (call == calls || link.stop().Requested()) {
      return Fail(LoadError::kRunFailed, "the monitor did not start (no answer to the change to " + rate + ")");
    }
    (void)link.port.SetLineSettings(boot.baudRate, uint8_t(boot.parity), uint8_t(boot.dataBits), uint8_t(boot.stopBits));
    ++session.resends;
  }
  // The protocol's second for the monitor to move. Our monitor brought in by
  // the first stage moves as its answer leaves, and the ping below proves it.
  if (entered) {
    if (!link.stop().PauseMs(kOurMonitorRateChangeMs)) return Fail(LoadError::kRunFailed, "stopped");
  } else {
    Deadline settle(&link.stop());
    settle.StartAndWait(10);
  }
  SetLocalBaud(link, image.baud);
  // The rate change was answered. Our monitor answers a ping at its new
  // rate, which proves the switch; a board's own monitor never promised to,
  // and is sent nothing until the erase.
  if (session.board.OurMonitor() && !PingRetry(link)) {
    return Fail(LoadError::kRunFailed, "the monitor did not start (no answer at " + rate + ")");
  }
  session.board.monitorRunning = true;
  return Downloaded::kStarted;
}

}  // namespace vadra
