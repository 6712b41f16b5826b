#include "vadra/protocol/connect.h"

#include "vadra/protocol/register_setup.h"
#include "running_monitor.h"

namespace vadra {

const uint8_t wakeRequest[4] = {0x10, 0x27, 0x10, 0x03};
const uint8_t kind5Message[5] = {0x10, 0x3F, 0x8C, 0x10, 0x03};
// Sent as three 5-byte windows from offsets 0, 1 and 2, so the trailing zeros
// are part of what the board sees.
const uint8_t kind9Message[10] = {0x10, 0x1E, 0x4D, 0x10, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t syncRequest[5] = {0x10, 0x1E, 0x54, 0x10, 0x03};
const uint8_t syncAnswer[2] = {0x2A, 0x2A};
const uint8_t kind1Answer[2] = {0x00, 0x6E};

namespace {

constexpr uint8_t kNoParity = 0;
constexpr uint8_t kOddParity = 1;

void SetLine(MonitorLink& link, int32_t baud, uint8_t parity) {
  (void)link.port.SetLineSettings(baud, parity, 8, 0);
}

// One counted poll: a byte, or a short sleep on the port when none waits.
bool PollOnce(MonitorLink& link, uint8_t& b) {
  if (link.port.ReadAvailable(&b, 1) == 1) return true;
  link.port.WaitPortReadable(kEmptyPollSleep);
  return false;
}

bool SyncAttempts(MonitorLink& link) {
  int m = 0;  // carried across attempts: a lone '*' at the end of one counts in the next
  for (int attempt = 0; attempt < 5; ++attempt) {
    (void)link.port.PurgeInput();
    (void)link.port.WriteBytes(syncRequest, sizeof syncRequest);
    if (!link.stop().PauseMs(100)) return false;
    for (int poll = 0; poll < kSyncPolls && m < 2; ++poll) {
      uint8_t b = 0;
      if (PollOnce(link, b)) MatchPairByte(syncAnswer, b, m);
      if (link.stop().Requested()) return false;
    }
    if (m == 2) return true;
  }
  return false;
}

bool WakeKind10(MonitorLink& link) {
  SetLine(link, 38400, kNoParity);
  if (!link.stop().PauseMs(100)) return false;
  return PingRetry(link);
}

bool WakeKind9(MonitorLink& link) {
  SetLine(link, 9600, kOddParity);
  if (!link.stop().PauseMs(100)) return false;
  for (int i = 0; i < 3; ++i) {
    (void)link.port.WriteBytes(kind9Message + i, 5);
    if (!link.stop().PauseMs(50)) return false;
  }
  SetLine(link, 9600, kNoParity);
  if (!link.stop().PauseMs(100)) return false;
  if (PingRetry(link)) return true;

  // Second attempt. The pings stay at odd parity: the board is not moved
  // back to 8N1 for them.
  SetLine(link, 9600, kOddParity);
  if (!link.stop().PauseMs(500)) return false;
  (void)link.port.WriteBytes(kind9Message, 5);
  for (int i = 0; i < 5 && !link.stop().Requested(); ++i)
    if (PingRetry(link)) return true;
  return false;
}

}  // namespace

bool MatchPairByte(const uint8_t pattern[2], uint8_t byte, int& m) {
  if (m >= 2) return true;
  m = byte == pattern[m] ? m + 1 : 0;
  return m == 2;
}

void SendWakeRequest(MonitorLink& link) { (void)link.port.WriteBytes(wakeRequest, sizeof wakeRequest); }

void BreakAndWake(MonitorLink& link) {
  (void)link.port.PurgeInput();
  link.port.SendBreak(500);
  link.stop().PauseMs(150);
  SendWakeRequest(link);
}

bool Kind1Handshake(MonitorLink& link) {
  (void)link.port.PurgeInput();
  link.port.SendBreak(500);
  link.stop().PauseMs(150);
  SendWakeRequest(link);
  if (!link.stop().PauseMs(200)) return false;
  int m = 0;
  for (int k = 1;; ++k) {
    uint8_t b = 0;
    if (PollOnce(link, b)) MatchPairByte(kind1Answer, b, m);
    if (k == kKind1Polls) return false;  // before the match test: a pair on this very poll is too late
    if (k % 100000 == 0) {
      link.port.SendBreak(500);
      link.stop().PauseMs(50);
      SendWakeRequest(link);
    }
    if (m == 2) return true;
    if (link.stop().Requested()) return false;
  }
}

bool WakeTarget(BoardLink& board) {
  board.monitorBaud = 0;
  MonitorLink& link = *board.link;
  switch (board.row.wake) {
    case WakeStyle::kPingAt38400: return WakeKind10(link);
    case WakeStyle::kKind9Message: return WakeKind9(link);
    case WakeStyle::kKind5Message:
      SetLine(link, 9600, kNoParity);
      (void)link.port.WriteBytes(kind5Message, sizeof kind5Message);
      if (!link.stop().PauseMs(50)) return false;
      break;
    case WakeStyle::kKind1Handshake: {
      SetLine(link, 9600, kNoParity);
      int answered = 0;
      while (answered < 5 && PingRetry(link)) ++answered;
      if (answered == 5) return true;  // the firmware already listens at 9600
      if (!link.stop().PauseMs(1000)) return false;
      SetLine(link, 19200, kNoParity);
      if (Kind1Handshake(link)) board.monitorBaud = 19200;
      break;
    }
    case WakeStyle::kBreakAndSync: break;
  }
  // After a kind 1 answer at 19200 the line stays there and needs no second
  // break.
  if (board.monitorBaud != 19200) {
    (void)link.port.PurgeInput();
    SetLine(link, 9600, kNoParity);
    BreakAndWake(link);
  }
  return SyncAttempts(link);
}

ConnectResult ConnectTarget(BoardLink& board, const OurMonitorSearch* ourMonitor) {
  // Whatever ran on the line before, only this connect's findings count.
  board.monitorRunning = false;
  // A link left over from an earlier Start still holds the port, and the new
  // one could not open it.
  board.Release();
  std::string reason;
  board.link = OpenMonitorLink(board.settings.port, board.settings.driverFactory, board.stop,
                                     board.tables.registerBase, board.tables.scratchAddress, reason);
  if (!board.link) return Fail(ProtocolError::kPortUnusable, reason);
  board.chipEraser = std::make_unique<ChipEraser>(*board.link);
  MonitorLink& link = *board.link;

  const bool searching = ourMonitor != nullptr && board.row.registerSetUp;
  if (!WakeTarget(board)) {
    // A monitor left running answers no wake-up. It is looked for before the
    // ping at 9600: on a line that carries no rate (a pty) it would answer
    // that ping too, and the register set-up would pull its RAM away.
    if (searching && !link.stop().Requested()) {
      switch (FindMonitorLeftRunning(board, *ourMonitor)) {
        case LeftRunning::kOurMonitor:
          board.monitorRunning = true;
          return Found::kOurMonitorRunning;
        case LeftRunning::kAMonitor:
          board.monitorRunning = true;
          return Found::kMonitorRunning;
        case LeftRunning::kNothing: break;
      }
    }
    if (ProbeBaud(link, 9600) != 9600) {
      return Fail(ProtocolError::kNoAnswer, link.stop().Requested() ? "stopped" : "no answer to the wake-up");
    }
  }
  if (!board.row.registerSetUp) return Found::kBootFirmware;
  if (ProbeBaud(link, 9600) != 9600) {
    // A monitor left running by an earlier load answers at its own rate.
    SetLocalBaud(link, 38400);
    if (ProbeBaud(link, kRunningMonitorBaud) == kRunningMonitorBaud) {
      board.monitorRunning = true;
      const bool ours = searching && AnswersAsOurMonitor(link, ourMonitor->freeFirst);
      return ours ? Found::kOurMonitorRunning : Found::kMonitorRunning;
    }
    return Fail(ProtocolError::kNoPing, "the boot firmware answered the wake-up but not the ping at 9600");
  }
  ProgramTargetRegisters(board);
  return Found::kBootFirmware;
}

}  // namespace vadra
