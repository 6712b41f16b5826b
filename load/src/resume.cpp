#include "vadra/load/resume.h"

#include "stage_left_running.h"
#include "vadra/monitors/fast_stage.h"

namespace vadra {

bool ResumeSought(const LoadPass& pass) {
  return pass.programmingFollows && pass.options.fast && pass.board.OurMonitor() &&
         FastStageFor(pass.board.row.kind) != nullptr;
}

ConnectResult ConnectForLoad(LoadPass& pass) {
  if (!ResumeSought(pass)) return ConnectTarget(pass.board);
  const OurMonitorSearch search{FastStageFor(pass.board.row.kind)->address,
                                [](MonitorLink& link) { return ReturnStageLeftRunning(link); }};
  return ConnectTarget(pass.board, &search);
}

}  // namespace vadra
