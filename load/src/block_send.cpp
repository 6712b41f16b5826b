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

// A frame's characters besides its data: STX 00 command length, the address,
// sum and ETX, and the answer.
constexpr uint32_t kFrameCharacters = 11;
// The piece whose waits stand for all of them in the choice: the waits grow
// with the wire time only on slow lines, where pieces come out small anyway.
constexpr uint32_t kTypicalPiece = 64;

// What the piece choice weighs, in character times of the line as it is set:
// each sending's 10 ms pause and turnaround, and what a lost one costs
// beyond its own characters. Our own monitor NAKs a damaged frame one
// give-up after its last byte; a board's own monitor answers it with
// nothing, so the wait, the quiet before the repeat and the wait for a late
// answer after it follow.
LinePace::Costs PaceCosts(MonitorLink& link, bool ourMonitor) {
  const double characterMs = std::max(0.01, double(FrameWireMs(link, 1000)) / (1000 + kFrameCharacters));
  const double turnMs = 15;
  double lostMs = kOurMonitorGiveUpMs;
  if (!ourMonitor) {
    const AnswerWaits waits = SmallFrameWaits(link, kTypicalPiece);
    lostMs = 100.0 * waits.tenths * (waits.waits + 1) + waits.quietMs;
  }
  return {turnMs / characterMs, lostMs / characterMs};
}

}  // namespace

BlockSent SendBlock(LoadPass& session, uint32_t address, uint32_t length, uint8_t command) {
  if (!session.board.link) return BlockSent::kUnanswered;
  MonitorLink& link = *session.board.link;
  LinePace& pace = session.framePace;
  const bool ourMonitor = session.board.OurMonitor();
  // The reads of the verify after it lean on the same answer.
  link.damagedFramesNaked = ourMonitor;
  const int rounds = 1 + std::max(0, session.options.retries);
  const uint8_t* data = session.transferBuffer.get();
  uint32_t done = 0;
  int failedRounds = 0;  // of the piece at `done`
  while (done < length) {
    // A clean line gets the protocol's own frames and waits; one that has
    // lost something gets the block in the pieces that carry the most at the
    // loss seen, each with a short wait.
    const bool full = !pace.LossSeen();
    uint32_t n = length - done;
    AnswerWaits waits = kProtocolWaits;
    // Our own monitor's NAK may be a damaged frame's: it is sent again
    // within the frame layer's five sendings, as silence is.
    waits.damagedFramesNaked = ourMonitor;
    if (!full) {
      const uint32_t piece = pace.PieceFor(PaceCosts(link, ourMonitor), kFrameCharacters);
      n = PieceLength(address + done, length - done, piece);
      waits = ourMonitor ? OurMonitorWaits(link, n) : SmallFrameWaits(link, n);
    }
    const uint32_t repeatsBefore = link.repeatedFrames;
    const int r = SendDataCommand(link, address + done, n, data + done, 8, command, waits);
    const uint32_t repeats = link.repeatedFrames - repeatsBefore;
    session.resends += repeats;
    if (link.stop().Requested()) return BlockSent::kStopped;
    const bool taken = r == 0 && link.nakedChunks == 0;
    // Every sending but a taken last one was lost: the frame, or its answer.
    const uint32_t sendings = repeats + 1;
    const uint32_t frames = (n + kMaxChunk - 1) / kMaxChunk;
    pace.Exchanged((n + kFrameCharacters * frames) * sendings, taken ? repeats : sendings);
    if (taken) {
      done += n;
      failedRounds = 0;
      continue;
    }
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
