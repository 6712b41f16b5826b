#include "vadra/image/monitor_download.h"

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
                          if (WriteMemory(link, start, length, session.transferBuffer.get(), 8) != -1) return true;
                          failure = "monitor block at " + Hex(start) + " (" + std::to_string(length) +
                                    " bytes): " + (link.stop().Requested() ? "stopped" : "no answer");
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
  // The monitor answers the rate command at the old rate and then switches;
  // a failure shows later as a monitor that does not answer.
  SetTargetBaud(link, image.baud);
  TimerT settle(&link.stop());
  settle.StartAndWait(10);
  SetLocalBaud(link, image.baud);
  session.monitorRunning = true;
  return DownloadCode::kRunning;
}

}  // namespace vadra
