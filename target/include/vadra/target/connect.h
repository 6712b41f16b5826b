#pragma once
// Waking the target's boot firmware and connecting to it.
#include <chrono>
#include <cstdint>
#include <memory>

#include "vadra/target/brontal_io.h"
#include "vadra/target/flash_mem.h"

namespace vadra {

// The single link and the eraser bound to it; ConnectTarget replaces both.
extern std::unique_ptr<BrontalIO> targetLink;
extern std::unique_ptr<FlashMemT> flashEraser;
// The monitor answers and the line runs at its rate.
extern bool monitorRunning;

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

// The rate a monitor already running on a kind 1..8 board is probed at.
inline constexpr int32_t kRunningMonitorBaud = 38400;

// The pair matcher: a byte equal to pattern[m] advances m, any other byte
// resets it to 0 (and is not compared with pattern[0] again). True when m
// has reached 2.
bool MatchPairByte(const uint8_t pattern[2], uint8_t byte, int& m);

// 1 boot firmware found (or kind 9/10 handshake, or monitorRunning already
// set): download the monitor; 2 a running monitor answered; -1 nothing
// answered; -2 kinds 1..8: the handshake succeeded but no ping at 9600.
int32_t ConnectTarget();
bool WakeTarget();
bool Kind1Handshake();
void BreakAndWake();
void SendWakeRequest();

// Destroys flashEraser and targetLink (closing the port).
void ReleaseTarget();

}  // namespace vadra
