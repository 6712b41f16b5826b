/*
 * Asks a running monitor what it is and sums the board's flash sector by sector.
 * FindRunningMonitor sets board.monitorRunning, which IdentifyBoard relies on, so the search has
 * to come first when the connect got no answer. IdentifyBoard goes from question to question and
 * returns at the first it cannot pursue, with the reason in the note and the earlier answers kept.
 */
#include "vadra/app/board_identity.h"

#include <cstdio>

#include "vadra/protocol/board_link.h"
#include "vadra/protocol/connect.h"
#include "vadra/protocol/monitor_link.h"

namespace vadra {
namespace {

// The flash chip our own monitor runs beside: its boot block at the bottom
// (16, 8, 8 and 32 KB), then 64 KB sectors, as the monitor's sector erase
// knows them.
uint32_t SectorSizeAt(uint32_t offset) {
  constexpr uint32_t kBootBlock[] = {0x4000, 0x2000, 0x2000, 0x8000};
  uint32_t at = 0;
  for (uint32_t size : kBootBlock) {
    // Only a sector's first offset matches: 0, 0x4000, 0x6000 and 0x8000 give the boot sizes, and
    // 0x10000 falls through to 64 KB. An offset inside a boot sector would fall through too, so
    // the caller must step from sector start to sector start.
    if (offset == at) return size;
    at += size;
  }
  return 0x10000;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", value);
  return text;
}

void SumSectors(BoardLink& board, BoardIdentity& identity) {
  const uint32_t base = board.row.flashBase;
  for (uint32_t offset = 0; offset < board.row.flashSize; offset += SectorSizeAt(offset)) {
    if (board.stop.Requested()) {
      identity.note = "stopped before the checksum of " + Hex(base + offset);
      return;
    }
    SectorChecksum sector{base + offset, SectorSizeAt(offset), 0};
    if (ChecksumMemory(*board.link, sector.first, sector.size, sector.crc) != 1) {
      identity.note = "the checksum of the sector at " + Hex(sector.first) + " was not answered";
      return;
    }
    // Added only once answered, so after a stop or an unanswered sector the list still holds the
    // sums before it.
    identity.sectors.push_back(sector);
  }
}

}  // namespace

bool FindRunningMonitor(BoardLink& board) {
  if (!board.row.registerSetUp || !board.link || board.stop.Requested()) return false;
  SetLocalBaud(*board.link, kRunningMonitorBaud);
  board.monitorRunning = ProbeBaud(*board.link, kRunningMonitorBaud) == kRunningMonitorBaud;
  return board.monitorRunning;
}

BoardIdentity IdentifyBoard(BoardLink& board) {
  BoardIdentity identity;
  identity.monitorRunning = board.monitorRunning;
  if (!identity.monitorRunning) return identity;
  identity.monitorBaud = kRunningMonitorBaud;
  identity.ourMonitor = board.OurMonitor();
  if (!identity.ourMonitor) {
    identity.note = "a monitor the loader did not write: asked nothing beyond the connect";
    return identity;
  }
  MonitorOffers offers;
  if (!AskMonitorOffers(*board.link, offers)) {
    identity.note = "the monitor did not answer its offers request";
    return identity;
  }
  identity.offersAnswered = true;
  identity.offersVersion = offers.version;
  identity.offersFlags = offers.flags;
  identity.freeFirst = offers.freeFirst;
  identity.freeSize = offers.freeSize;
  if ((offers.flags & MonitorOffers::kChecksum) == 0) {
    identity.note = "the monitor offers no checksum";
    return identity;
  }
  if (!board.row.FlashWindowKnown()) {
    identity.note = "the kind's flash window is not known";
    return identity;
  }
  SumSectors(board, identity);
  return identity;
}

}  // namespace vadra
