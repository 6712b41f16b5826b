#pragma once
// Waking the target's boot firmware and connecting to it.
#include <chrono>
#include <cstdint>
#include <functional>

#include "vadra/base/result.h"
#include "vadra/protocol/monitor_link.h"
#include "vadra/protocol/protocol_error.h"
#include "vadra/protocol/board_link.h"

namespace vadra {

// Wake-up byte strings, DLE framed (10 id [data] 10 03), sent raw.
extern const uint8_t wakeRequest[4];    // 10 27 10 03
extern const uint8_t kind5Message[5];   // 10 3F 8C 10 03
extern const uint8_t kind9Message[10];  // 10 1E 4D 10 03, then five zeros
extern const uint8_t syncRequest[5];    // 10 1E 54 10 03
// Awaited pairs.
extern const uint8_t syncAnswer[2];     // "**"
extern const uint8_t kind1Answer[2];    // 00 6E

// The counted poll loops: reads per sync attempt and the Kind1Handshake
// limit. An empty read sleeps on the port for kEmptyPollSleep instead of
// spinning. On Linux one empty poll then takes about 160 us (the kernel's
// timer slack comes on top), so a silent sync attempt polls for about 160 ms
// after its 100 ms pause, ample for a board that answers the request within
// 100 ms, and a silent Kind1Handshake polls for about 32 s.
inline constexpr int kSyncPolls = 1002;
inline constexpr int kKind1Polls = 200002;
inline constexpr std::chrono::microseconds kEmptyPollSleep{100};

// The rate a monitor already running on a 68000-family board is probed at.
inline constexpr int32_t kRunningMonitorBaud = 38400;

// What the connect found on the board.
enum class Found : uint8_t {
  kBootFirmware,       // boot firmware (or the handshake of a kind without set-up): download
  kMonitorRunning,     // a running monitor answered
  kOurMonitorRunning,  // our own monitor, left running by an earlier load, answered its offers
};

// A connect for a load that would go on through our own monitor's fast stage
// also looks for our monitor left running by a load that was cut off: in its
// command loop at 38400, or, through `leaveFastStage`, in its fast stage
// (which a line without breaks does not leave by itself). What answers at
// 38400 is ours only when it answers the offer question (0x8B) with the free
// RAM our monitor of the board's kind has.
struct OurMonitorSearch {
  uint32_t freeFirst = 0;
  // Brings a fast stage that still runs back to the monitor's command loop
  // at 38400; true when a stage answered. Empty: no stage is looked for.
  std::function<bool(MonitorLink&)> leaveFastStage;
};
using ConnectResult = Result<Found, ProtocolError>;

// The pair matcher: a byte equal to pattern[m] advances m, any other byte
// resets it to 0 (and is not compared with pattern[0] again). True when m
// has reached 2.
bool MatchPairByte(const uint8_t pattern[2], uint8_t byte, int& m);

// Acquires the session's link (releasing one left from an earlier connect),
// wakes the board and decides what runs on it. A new connect never trusts a
// monitor found by an earlier one: monitorRunning is set again only by what
// this connect finds.
// With `ourMonitor`, a board whose boot firmware does not answer the wake-up
// is first asked for our monitor left running (OurMonitorSearch), and a
// monitor found at 38400 that answers as ours is kOurMonitorRunning.
ConnectResult ConnectTarget(BoardLink& board, const OurMonitorSearch* ourMonitor = nullptr);
bool WakeTarget(BoardLink& board);
bool Kind1Handshake(MonitorLink& link);
void BreakAndWake(MonitorLink& link);
void SendWakeRequest(MonitorLink& link);

}  // namespace vadra
