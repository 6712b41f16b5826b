#pragma once
// The line to the board's fast stage: stream frames with sequence numbers,
// a window of frames in flight, answers taken in order, and frames sent
// again from the one the stage asks for (N) or from the oldest unanswered
// one when the answers stop.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fast_frame.h"
#include "vadra/protocol/monitor_link.h"

namespace vadra {

// One frame for the stage and what came back for it.
struct StreamCommand {
  uint8_t cmd = 0;
  std::vector<uint8_t> payload;
};

struct StreamAnswer {
  uint8_t cmd = 0;  // 'A', 'F', 'C', 'S'
  std::vector<uint8_t> payload;
};

enum class StreamEnd { kDone, kFailed, kNoAnswer, kStopped, kLineLost };

struct StreamOutcome {
  StreamEnd end = StreamEnd::kDone;
  size_t failedAt = 0;  // kFailed: the command answered F; kNoAnswer: the oldest unanswered
  StreamAnswer failure; // kFailed: its F answer
  // kNoAnswer: the stage still answers a probe, and `failedAt` is the first
  // command it has not executed (every one before it was); the link's
  // numbering follows the stage, so a next run can go on from there.
  bool resynced = false;
  // With resynced: the run was not stalled but gave way after a frame the
  // stage reported lost, because its caller wants other frames for the line
  // (see Run's `giveWay`).
  bool gaveWay = false;
};

// What the line has spoiled lately: frames the stage did not take whole
// against the frame bytes sent. Both halve once the bytes pass a memory of
// 64 KB, so the estimate follows a line that changes.
struct LineLoss {
  double bytes = 0, losses = 0;
  void Sent(size_t n);
  void Lost() { losses += 1; }
  // Characters spoiled per character sent; 0 while nothing was lost.
  double PerCharacter() const { return bytes > 0 ? losses / bytes : 0; }
};

class FastLink {
 public:
  // Frames and bytes the stage's 16 KB ring holds with room to spare, and
  // how often one frame is sent before the stage is taken to be gone.
  static constexpr size_t kWindowFrames = 16;
  // Small frames may be more in flight (the stage tells a repeat from a
  // new frame up to 128 numbers back), within the same bytes.
  static constexpr size_t kMostWindowFrames = 64;
  static constexpr size_t kWindowBytes = 12 * 1024;
  static constexpr int kMostSendings = 8;

  explicit FastLink(MonitorLink& link) : link_(link) {}

  // Waits up to `bound` for the stage's hello (R) and takes its numbers.
  bool AwaitHello(std::chrono::milliseconds bound);

  // Sends `commands` in order through the window and collects their answers
  // (`answers`, if given, gets one per command). `answered(i)` is called as
  // command i is answered, in order. Ends at the first F answer.
  // `mostSendings` rounds without an answer to the oldest frame in flight
  // end the run.
  // At most `windowFrames` (1 to kMostWindowFrames) frames are in flight.
  // An N is acted on as soon as it is read, between two frames written:
  // from the frame the stage expects, what it has thrown away goes again.
  // While an erase is in flight, up to kMostWindowFrames are.
  // When the stage reports a frame lost, every answer before it is in and
  // `giveWay()` says so, the run ends where the stage
  // stands once what was written has reached it (kNoAnswer, resynced and
  // gaveWay, `failedAt` the first command not executed), so that the caller
  // may go on with other frames in place of the rest.
  StreamOutcome Run(const std::vector<StreamCommand>& commands, std::vector<StreamAnswer>* answers = nullptr,
                    const std::function<void(size_t)>& answered = {}, int mostSendings = kMostSendings,
                    size_t windowFrames = kWindowFrames, const std::function<bool()>& giveWay = {});

  // Finds the number the stage expects, whatever the link's numbering says
  // (a Q it executes, or its N), with up to `probes` probes, behind filler
  // when `withFiller`, and numbers the next frames from it. False when none
  // was answered.
  bool Locate(int probes, bool withFiller);

  // One command on its own.
  StreamOutcome Call(uint8_t cmd, std::vector<uint8_t> payload, StreamAnswer* answer = nullptr,
                     int mostSendings = kMostSendings);

  // Frames sent more than once since the link was made.
  uint32_t resentFrames = 0;
  LineLoss loss;
  // Bytes the reader threw away hunting for frames.
  size_t DroppedBytes() const { return reader_.DroppedBytes(); }
  uint16_t ringSize = 0;
  uint16_t largestCount = 0;
  // Bit n set when the stage decodes P form n: from the hello from its
  // version 2 on, forms 0 and 1 before that.
  uint8_t forms = kFormsOfFirstHello;

 private:
  // Waits up to `until` for bytes and feeds them to the reader. False on a
  // stop request or when the port is gone.
  bool Receive(std::chrono::steady_clock::time_point until);
  // Asks with up to `probes` Qs numbered `probe` which number the stage
  // expects; those from the `fillerFrom`th on go behind filler.
  bool FindExpected(uint8_t probe, uint8_t& expected, int fillerFrom = 0, int probes = kMostSendings);
  double CharacterSeconds() const;

  MonitorLink& link_;
  // The stage sends short frames only: an 01 of noise that reads as a long
  // length must not hold its answers back.
  StreamFrameReader reader_{kLongestStageAnswer};
  uint8_t nextSeq_ = 0;  // the number the stage expects next
};

}  // namespace vadra
