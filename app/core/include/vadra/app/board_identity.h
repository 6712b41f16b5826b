#pragma once
// What answered a connect, for a run that only asks (--identify): the boot
// firmware or a running monitor, and where that monitor is our own, what it
// offers and the CRC-32 of each flash sector.
#include <cstdint>
#include <string>
#include <vector>

namespace vadra {

class BoardLink;

struct SectorChecksum {
  uint32_t first = 0;
  uint32_t size = 0;
  uint32_t crc = 0;  // CRC-32 (IEEE, as zlib) of the sector's bytes
};

struct BoardIdentity {
  bool monitorRunning = false;  // else the boot firmware answered the wake-up
  bool ourMonitor = false;      // the monitor is the loader's own: only it is asked more
  int32_t monitorBaud = 0;      // the rate the running monitor answered at
  bool offersAnswered = false;  // our monitor answered its offers request
  uint8_t offersVersion = 0;
  uint8_t offersFlags = 0;      // MonitorOffers' kSectorErase, kChecksum, kFastStage
  uint32_t freeFirst = 0, freeSize = 0;
  std::vector<SectorChecksum> sectors;  // in address order; may end early (see note)
  std::string note;  // what was not asked or not answered, and why; empty when all was
};

// Asks the board `board`'s connect found running (`monitorRunning` as the
// connect set it) what it is, with commands that change nothing: on the
// boot firmware, or a monitor we did not write, nothing beyond the connect;
// on our own monitor its offers (0x8B) and, where it offers checksums, one
// 0x8A for each sector of the kind's flash.
BoardIdentity IdentifyBoard(BoardLink& board);

// After a connect no boot firmware answered: whether a monitor a load left
// running answers on the 68000 family's boards, asked as the connect asks a
// board whose firmware answered the wake-up but not at 9600 (pings at
// 38400, nothing else). Sets `monitorRunning` when it does.
bool FindRunningMonitor(BoardLink& board);

}  // namespace vadra
