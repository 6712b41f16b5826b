#pragma once
// What every part of the board works on: its options, its kind's facts, its
// state and memories, its thread, and the line as its firmware answers on
// it (replies in the peer's format, the answer faults, the log).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board_facts.h"
#include "board_memory.h"
#include "board_scheduler.h"
#include "vadra/sim/board.h"

namespace vadra::sim {

// What only the whole board can do, for its parts.
class BoardControl {
 public:
  virtual void PowerOn() = 0;
  virtual void FallSilent(const char* why) = 0;  // no more replies
  virtual void Handle(const Received& ev) = 0;   // one event from the line

 protected:
  ~BoardControl() = default;
};

// A fault that takes or delays the answer of the frame being run.
enum class AnswerFault : uint8_t { kNone, kLost, kLate };

// A big-endian field of a frame's payload.
inline uint32_t BigEndian(const std::vector<uint8_t>& p, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | p[at + i];
  return v;
}

struct BoardContext {
  BoardContext(BoardPort& port, const BoardOptions& options, BoardControl& control);

  void SetFormat(const UartFormat& f);
  void SendRaw(const std::vector<uint8_t>& bytes);
  void SendAck();
  void SendNak();
  void SendFrame92(const std::vector<uint8_t>& data);
  // Waits for `characters` to leave at the board's format.
  void DrainWait(size_t characters) { scheduler.DrainWait(state.format, characters); }

  __attribute__((format(gnu_printf, 2, 3))) void Log(const char* fmt, ...) const;
  // The board falls silent, for the reason given.
  __attribute__((format(gnu_printf, 2, 3))) void Crash(const char* fmt, ...);

  BoardPort& port;
  const BoardOptions options;
  const facts::KindFacts& kind;
  const bool lenient;  // the port carries no formats or breaks
  BoardControl& control;
  BoardScheduler scheduler;
  BoardState state;
  BoardMemory memory;
  Parity peerParity = Parity::None;  // as the peer's frames arrive: see SendRaw
  AnswerFault answerFault = AnswerFault::kNone;

 private:
  bool AnswerGoesOut();
};

}  // namespace vadra::sim
