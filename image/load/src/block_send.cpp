#include "block_send.h"

#include <algorithm>

namespace vadra {

BlockSent SendBlock(TargetSession& session, uint32_t address, uint32_t length, uint8_t command) {
  if (!session.targetLink) return BlockSent::kUnanswered;
  BrontalIO& link = *session.targetLink;
  const int attempts = 1 + std::max(0, session.choice.retries);
  BlockSent last = BlockSent::kUnanswered;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) ++session.resends;
    const uint32_t repeatsBefore = link.repeatedFrames;
    const int r = SendDataCommand(link, address, length, session.transferBuffer.get(), 8, command);
    session.resends += link.repeatedFrames - repeatsBefore;
    if (link.stop().Requested()) return BlockSent::kStopped;
    if (r == 0 && link.nakedChunks == 0) return BlockSent::kTaken;
    // Silence was already met with the frame layer's own five sendings. A
    // monitor that still answers a ping is there and the line lost the
    // frames or their answers: the block is sent again. One that does not
    // is gone, and is not asked again.
    if (r != 0) {
      if (attempt + 1 == attempts || PingRetry(link) != 1) return BlockSent::kUnanswered;
      last = BlockSent::kUnanswered;
      continue;
    }
    last = BlockSent::kRefused;
  }
  return last;
}

std::string BlockSentText(BlockSent sent, const TargetSession& session) {
  const std::string times = std::to_string(1 + std::max(0, session.choice.retries)) + " times";
  switch (sent) {
    case BlockSent::kTaken: return "taken";
    case BlockSent::kRefused: return "refused (NAK) " + times;
    case BlockSent::kUnanswered: return "no answer";
    case BlockSent::kStopped: return "stopped";
  }
  return "no answer";
}

}  // namespace vadra
