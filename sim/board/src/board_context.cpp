#include "board_context.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace vadra::sim {

BoardContext::BoardContext(BoardPort& port, const BoardOptions& options, BoardControl& control)
    : port(port),
      options(options),
      kind(facts::FactsOf(options.kind)),
      lenient(port.Lenient()),
      control(control),
      scheduler(port),
      memory(options.kind) {
  state.kind = options.kind;
}

void BoardContext::SetFormat(const UartFormat& f) {
  port.SetFormat(f);
  state.format = f;
}

// Replies go out in the format the peer sends in: see docs/board.md.
void BoardContext::SendRaw(const std::vector<uint8_t>& bytes) {
  const bool withParity = !lenient && state.format.parity == Parity::None && peerParity == Parity::Odd;
  if (!withParity) {
    port.Send(bytes.data(), bytes.size());
    return;
  }
  UartFormat tx = state.format;
  tx.parity = Parity::Odd;
  port.SendAs(tx, bytes.data(), bytes.size());
}

// The answer of the frame being run, unless a fault takes or delays it.
bool BoardContext::AnswerGoesOut() {
  const AnswerFault fault = answerFault;
  answerFault = AnswerFault::kNone;
  if (fault == AnswerFault::kLost) {
    Log("answer lost (fault)");
    return false;
  }
  if (fault == AnswerFault::kLate) {
    Log("answer %u ms late (fault)", options.lateAckMs);
    return scheduler.Wait(std::chrono::milliseconds(options.lateAckMs));
  }
  return true;
}

void BoardContext::SendAck() {
  if (!AnswerGoesOut()) return;
  ++state.acksSent;
  SendRaw({facts::kAck});
}

void BoardContext::SendNak() {
  if (!AnswerGoesOut()) return;
  ++state.naksSent;
  SendRaw({facts::kNak});
}

void BoardContext::SendFrame92(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f = {0x02, 0x00, 0x92, static_cast<uint8_t>(data.size())};
  uint8_t sum = static_cast<uint8_t>(0x92 + data.size());
  for (uint8_t b : data) {
    f.push_back(b);
    sum = static_cast<uint8_t>(sum + b);
  }
  f.push_back(sum);
  f.push_back(0x03);
  SendRaw(f);
}

void BoardContext::Log(const char* fmt, ...) const {
  if (!options.log) return;
  char text[240];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  options.log(std::string("kind ") + std::to_string(options.kind) + " [" + PhaseName(state.phase) + "] " + text);
}

void BoardContext::Crash(const char* fmt, ...) {
  char text[200];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  control.FallSilent(text);
}

}  // namespace vadra::sim
