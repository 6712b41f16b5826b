#include "vadra/app/board_probe.h"

#include "vadra/protocol/connect.h"

namespace vadra {

ProbeResult ProbeForBoard(const BoardLinkSettings& settings, const StopRequest& stop) {
  BoardLink board(settings, stop);
  std::string reason;
  board.link = OpenMonitorLink(settings.port, settings.driverFactory, stop, board.tables.registerBase,
                               board.tables.scratchAddress, reason);
  if (!board.link) return {ProbeAnswer::kUnusable, reason};
  // What ConnectTarget takes for an answer. Every wake-up leaves the boot
  // firmware where the next connect's wake-up starts from: the 68000
  // family's keeps answering the sync request and pings at 9600, kind 9's
  // takes its message again as idle bytes, and kind 10's only ever listens.
  const bool answered = WakeTarget(board) || ProbeBaud(*board.link, 9600) == 9600;
  board.Release();
  return {answered ? ProbeAnswer::kAnswered : ProbeAnswer::kSilent, {}};
}

}  // namespace vadra
