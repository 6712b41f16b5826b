#include "vadra/target/connect.h"

#include "vadra/link/port.h"
#include "vadra/link/stop.h"
#include "vadra/target/register_setup.h"
#include "vadra/target/session.h"
#include "vadra/target/target_tables.h"

namespace vadra {

std::unique_ptr<BrontalIO> targetLink;
std::unique_ptr<FlashMemT> flashEraser;
bool monitorRunning = false;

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

void SetLine(int32_t baud, uint8_t parity) { SetLineSettings(baud, parity, 8, 0); }

// One counted poll: a byte, or a short sleep on the port when none waits.
bool PollOnce(uint8_t& b) {
  if (ReadAvailable(&b, 1) == 1) return true;
  WaitPortReadable(kEmptyPollSleep);
  return false;
}

bool SyncAttempts() {
  int m = 0;  // carried across attempts: a lone '*' at the end of one counts in the next
  for (int attempt = 0; attempt < 5; ++attempt) {
    PurgeInput();
    WriteBytes(syncRequest, sizeof syncRequest);
    if (!PauseMs(100)) return false;
    for (int poll = 0; poll < kSyncPolls && m < 2; ++poll) {
      uint8_t b = 0;
      if (PollOnce(b)) MatchPairByte(syncAnswer, b, m);
      if (StopRequested()) return false;
    }
    if (m == 2) return true;
  }
  return false;
}

bool WakeKind10(BrontalIO& link) {
  SetLine(38400, kNoParity);
  if (!PauseMs(100)) return false;
  return PingRetry(link) == 1;
}

bool WakeKind9(BrontalIO& link) {
  SetLine(9600, kOddParity);
  if (!PauseMs(100)) return false;
  for (int i = 0; i < 3; ++i) {
    WriteBytes(kind9Message + i, 5);
    if (!PauseMs(50)) return false;
  }
  SetLine(9600, kNoParity);
  if (!PauseMs(100)) return false;
  if (PingRetry(link) == 1) return true;

  // Second attempt. The pings stay at odd parity: the board is not moved
  // back to 8N1 for them.
  SetLine(9600, kOddParity);
  if (!PauseMs(500)) return false;
  WriteBytes(kind9Message, 5);
  for (int i = 0; i < 5 && !StopRequested(); ++i)
    if (PingRetry(link) == 1) return true;
  return false;
}

}  // namespace

bool MatchPairByte(const uint8_t pattern[2], uint8_t byte, int& m) {
  if (m >= 2) return true;
  m = byte == pattern[m] ? m + 1 : 0;
  return m == 2;
}

void SendWakeRequest() { WriteBytes(wakeRequest, sizeof wakeRequest); }

void BreakAndWake() {
  PurgeInput();
  SendBreak(500);
  PauseMs(150);
  SendWakeRequest();
}

bool Kind1Handshake() {
  PurgeInput();
  SendBreak(500);
  PauseMs(150);
  SendWakeRequest();
  if (!PauseMs(200)) return false;
  int m = 0;
  for (int k = 1;; ++k) {
    uint8_t b = 0;
    if (PollOnce(b)) MatchPairByte(kind1Answer, b, m);
    if (k == kKind1Polls) return false;  // before the match test: a pair on this very poll is too late
    if (k % 100000 == 0) {
      SendBreak(500);
      PauseMs(50);
      SendWakeRequest();
    }
    if (m == 2) return true;
    if (StopRequested()) return false;
  }
}

bool WakeTarget() {
  monitorBaud = 0;
  BrontalIO& link = *targetLink;
  switch (targetKind) {
    case 10: return WakeKind10(link);
    case 9: return WakeKind9(link);
    case 5:
      SetLine(9600, kNoParity);
      WriteBytes(kind5Message, sizeof kind5Message);
      if (!PauseMs(50)) return false;
      break;
    case 1: {
      SetLine(9600, kNoParity);
      int answered = 0;
      while (answered < 5 && PingRetry(link) == 1) ++answered;
      if (answered == 5) return true;  // the firmware already listens at 9600
      if (!PauseMs(1000)) return false;
      SetLine(19200, kNoParity);
      if (Kind1Handshake()) monitorBaud = 19200;
      break;
    }
    default: break;
  }
  // Kinds 1..8. After a kind 1 answer at 19200 the line stays there and
  // needs no second break.
  if (monitorBaud != 19200) {
    PurgeInput();
    SetLine(9600, kNoParity);
    BreakAndWake();
  }
  return SyncAttempts();
}

int32_t ConnectTarget() {
  if (targetKind == 7 || targetKind == 9) monitorRunning = false;
  // Every kind: a link left over from an earlier Start still holds the port,
  // and the new one could not open it.
  ReleaseTarget();
  targetLink = std::make_unique<BrontalIO>(portIndex, registerBase, scratchAddress);
  flashEraser = std::make_unique<FlashMemT>(*targetLink);
  BrontalIO& link = *targetLink;

  if (!WakeTarget() && ProbeBaud(link, 9600) != 9600) return -1;
  if (targetKind == 10 || targetKind == 9) return 1;
  if (ProbeBaud(link, 9600) != 9600) {
    // A monitor left running by an earlier load answers at its own rate.
    SetLocalBaud(link, 38400);
    if (ProbeBaud(link, kRunningMonitorBaud) == kRunningMonitorBaud) {
      monitorRunning = true;
      return 2;
    }
    return -2;
  }
  if (monitorRunning) return 1;
  ProgramTargetRegisters();
  return 1;
}

void ReleaseTarget() {
  flashEraser.reset();
  targetLink.reset();
}

}  // namespace vadra
