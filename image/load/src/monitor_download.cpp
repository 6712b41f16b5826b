#include "vadra/image/monitor_download.h"

#include "block_send.h"
#include "load_text.h"
#include "vadra/image/block_assembler.h"
#include "vadra/image/decode_error.h"
#include "vadra/image/image_walker.h"
#include "vadra/link/timer.h"

namespace vadra {

using load_text::Hex;

DownloadResult DownloadMonitor(TargetSession& session) {
  if (session.monitorRunning) return DownloadCode::kAlreadyRunning;
  if (!session.targetLink) return {DownloadCode::kBlockFailed, "no link to the target"};
  BrontalIO& link = *session.targetLink;

  session.progressCount = 0;
  ImageWalker walker(session.MonitorImageText());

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
    ++session.progressCount;
    if (r == -1) return {DownloadCode::kImageFaulty, "monitor image: " + walker.ImageWalkError().Text()};
    if (r == 0) {
      if (!blocks.Finish()) return {DownloadCode::kBlockFailed, failure};
      if (blocks.blocksWritten() > 0) session.ShowProgressMaximum();
      break;
    }
    if (!blocks.Add(address, data, uint32_t(length))) return {DownloadCode::kBlockFailed, failure};
    if (blocks.blocksWritten() > 0) session.ShowProgress(session.progressCount);
  }

  const MonitorImageInfo& image = *session.row.monitor;
  if (RunAt(link, image.runAddress) != 0) return {DownloadCode::kRunFailed, "run command failed"};
  // The monitor answers the rate command at the old rate and then switches.
  // Without that answer, or without an answer to a ping at the new rate, no
  // monitor runs: say so now rather than at the end of the erase's long wait.
  const std::string rate = std::to_string(image.baud) + " baud";
  if (SetTargetBaud(link, image.baud) != 0) {
    return {DownloadCode::kRunFailed, "the monitor did not start (no answer to the change to " + rate + ")"};
  }
  TimerT settle(&link.stop());
  settle.StartAndWait(10);
  SetLocalBaud(link, image.baud);
  if (PingRetry(link) != 1) {
    return {DownloadCode::kRunFailed, "the monitor did not start (no answer at " + rate + ")"};
  }
  session.monitorRunning = true;
  return DownloadCode::kRunning;
}

}  // namespace vadra
