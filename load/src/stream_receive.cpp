#include "stream_receive.h"

namespace vadra {

bool ReceiveStreamBytes(MonitorLink& link, StreamFrameReader& reader, std::chrono::steady_clock::time_point until) {
  const auto now = std::chrono::steady_clock::now();
  if (now < until) link.port.WaitPortReadable(std::chrono::duration_cast<std::chrono::microseconds>(until - now));
  if (link.stop().Requested()) return false;
  uint8_t buffer[4096];
  for (;;) {
    const uint16_t n = link.port.ReadAvailable(buffer, sizeof buffer);
    if (n == 0) break;
    reader.Feed(buffer, n);
    if (n < sizeof buffer) break;
  }
  return link.port.PortIsOpen() && !link.port.LineLost();
}

}  // namespace vadra
