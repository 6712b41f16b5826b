#include "vadra/image/monitor_download.h"

#include <cstring>

#include "load_common.h"
#include "target_access.h"
#include "vadra/image/image_walker.h"
#include "vadra/image/monitor_images.h"
#include "vadra/image/transfer_buffer.h"
#include "vadra/link/stop.h"
#include "vadra/link/timer.h"

namespace vadra {

using namespace load_detail;

int DownloadMonitor() {
  if (monitorRunning) return 1;
  ClearReason();
  if (!targetLink) return Fail(-105, "no link to the target");
  BrontalIO& link = *targetLink;
  const int kind = targetKind;

  progressCount = 0;
  SelectMonitorImage(kind);

  // A block is a run of records with consecutive addresses. It is written
  // when the next record does not follow on, or once it holds more than 220
  // bytes (so at most 220 plus one record: one frame with these images).
  uint32_t blockStart = 0;
  uint32_t blockLength = 0;
  auto writeBlock = [&]() {
    if (WriteMemory(link, blockStart, blockLength, transferBuffer, 8) == -1) {
      Fail(-105, "monitor block at " + Hex(blockStart) + " (" + std::to_string(blockLength) +
                     " bytes): " + (StopRequested() ? "stopped" : "no answer"));
      return false;
    }
    return true;
  };

  for (;;) {
    uint32_t address = 0;
    int length = 0;
    // A record lands behind the block's bytes; the walker writes at most
    // kMaxRecordData bytes, and a block never grows past 220 + that.
    const int r = NextImageRecord(transferBuffer + blockLength, address, length);
    ++progressCount;
    if (blockLength == 0) blockStart = address;
    if (r == -1) return Fail(-104, "monitor image: " + ImageWalkError().Text());
    if (r == 0) {
      if (blockLength > 0) {
        if (!writeBlock()) return -105;
        ShowProgressMaximum();
      }
      break;
    }
    if (address != blockStart + blockLength || blockLength > kBlockThreshold) {
      if (!writeBlock()) return -105;
      ShowProgress(progressCount);
      // The record was read behind the old block: move it to the front.
      std::memmove(transferBuffer, transferBuffer + blockLength, size_t(length));
      blockStart = address;
      blockLength = 0;
    }
    blockLength += uint32_t(length);
  }

  const MonitorImageInfo& image = MonitorImageFor(kind);
  if (RunAt(link, image.runAddress) != 0) return Fail(-103, "run command failed");
  // The monitor answers the rate command at the old rate and then switches;
  // a failure shows later as a monitor that does not answer.
  SetTargetBaud(link, image.baud);
  TimerT settle;
  settle.StartAndWait(10);
  SetLocalBaud(link, image.baud);
  monitorRunning = true;
  return 0;
}

}  // namespace vadra
