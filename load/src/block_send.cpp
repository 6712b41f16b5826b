#include "block_send.h"

#include <algorithm>

namespace vadra {

namespace {

// The next piece of a block being sent in pieces: `piece` bytes at most, and
// ending on an even address unless the block ends there, so that no flash
// word is split between two frames.
uint32_t PieceLength(uint32_t address, uint32_t left, uint32_t piece) {
  if (left <= piece) return left;
  return (address + piece) % 2 == 0 ? piece : piece - 1;
}

}  // namespace

BlockSent SendBlock(LoadPass& session, uint32_t address, uint32_t length, uint8_t command) {
  if (!session.board.link) return BlockSent::kUnanswered;
  MonitorLink& link = *session.board.link;
  LinePace& pace = session.framePace;
  const int rounds = 1 + std::max(0, session.options.retries);
  const uint8_t* data = session.transferBuffer.get();
  uint32_t done = 0;
  int failedRounds = 0;  // of the piece at `done`
  while (done < length) {
    // A clean line gets the protocol's own frames and waits; one that has
    // lost something gets the block in pieces, each with a short wait.
    const bool full = pace.Full();
    const uint32_t n = full ? length - done : PieceLength(address + done, length - done, pace.Piece());
    const uint32_t repeatsBefore = link.repeatedFrames;
    const int r = SendDataCommand(link, address + done, n, data + done, 8, command,
                                  full ? kProtocolWaits : SmallFrameWaits(link, n));
    session.resends += link.repeatedFrames - repeatsBefore;
    if (link.stop().Requested()) return BlockSent::kStopped;
    if (r == 0 && link.nakedChunks == 0) {
      // Taken, but a sending that went unanswered first says the line loses.
      if (link.repeatedFrames != repeatsBefore) pace.Lost();
      else pace.Clean();
      done += n;
      failedRounds = 0;
      continue;
    }
    pace.Lost();
    if (++failedRounds == rounds) return r != 0 ? BlockSent::kUnanswered : BlockSent::kRefused;
    // Silence was already met with the frame layer's own sendings. A board
    // still there lost the frames or their answers on the line: the rest of
    // the block is sent again. One that is gone is not asked again.
    if (r != 0 && !StillThereAfterQuiet(session)) return BlockSent::kUnanswered;
    ++session.resends;
  }
  return BlockSent::kTaken;
}

bool StillThereAfterQuiet(LoadPass& session) {
  // A line whose device is gone has no board behind it to wait for.
  if (!session.board.link || session.board.link->port.LineLost() || !session.board.stop.PauseMs(kFrameGiveUpQuietMs)) {
    return false;
  }
  const bool pingPromised = !session.board.monitorRunning || session.board.OurMonitor();
  return !pingPromised || PingRetry(*session.board.link);
}

std::string BlockSentText(BlockSent sent, const LoadPass& session) {
  const std::string times = std::to_string(1 + std::max(0, session.options.retries)) + " times";
  switch (sent) {
    case BlockSent::kTaken: return "taken";
    case BlockSent::kRefused: return "refused (NAK) " + times;
    case BlockSent::kUnanswered:
      return session.board.link ? session.board.link->port.WithLoss("no answer") : "no answer";
    case BlockSent::kStopped: return "stopped";
  }
  return "no answer";
}

}  // namespace vadra
