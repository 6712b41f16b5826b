#include "vadra/app/memory_read.h"

#include <algorithm>
#include <cstdio>

namespace vadra {
namespace {

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(v));
  return text;
}

}  // namespace

ReadResult ReadTargetMemory(LoadPass& session, uint32_t address, uint32_t length, std::vector<uint8_t>& out) {
  if (!session.board.monitorRunning || !session.board.link) {
    return Fail(LoadError::kMonitorNotRunning, "the monitor is not running");
  }
  uint8_t chunk[kReadChunk];
  int32_t reads = 0;
  // 64-bit, so that a range ending at 0xFFFFFFFF does not wrap.
  for (uint64_t done = 0; done < length;) {
    const uint32_t at = static_cast<uint32_t>(address + done);
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kReadChunk, length - done));
    const int n = ReadMemory(*session.board.link, at, static_cast<uint8_t>(count), chunk);
    if (session.board.stop.Requested()) return Fail(LoadError::kReadsUnanswered, "stopped");
    if (n == 0) return Fail(LoadError::kReadRefused, "the monitor refused the read of " + Hex(at));
    if (n != static_cast<int>(count)) {
      return Fail(LoadError::kReadsUnanswered, done == 0 ? "the monitor answers no read (" + Hex(at) + ")"
                                             : "no answer to the read of " + Hex(at));
    }
    out.insert(out.end(), chunk, chunk + count);
    done += count;
    session.ShowProgress(++reads);
  }
  return {};
}

}  // namespace vadra
