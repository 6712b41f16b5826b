#include "running_monitor.h"

namespace vadra {

bool AnswersAsOurMonitor(MonitorLink& link, uint32_t freeFirst) {
  // Twice: a lost answer must not turn our monitor into a stranger, which
  // would end the load as if nothing could go on. A monitor of another kind
  // (the board is not of the kind chosen) is no monitor to go on through.
  MonitorOffers offers;
  for (int ask = 0; ask < 2; ++ask) {
    if (AskMonitorOffers(link, offers)) return offers.freeFirst == freeFirst;
    if (link.stop().Requested()) return false;
  }
  return false;
}

LeftRunning FindMonitorLeftRunning(BoardLink& board, const OurMonitorSearch& search) {
  MonitorLink& link = *board.link;
  if (ProbeBaud(link, kRunningMonitorBaud) == kRunningMonitorBaud) {
    return AnswersAsOurMonitor(link, search.freeFirst) ? LeftRunning::kOurMonitor : LeftRunning::kAMonitor;
  }
  if (!search.leaveFastStage || link.stop().Requested() || !search.leaveFastStage(link)) {
    SetLocalBaud(link, kRunningMonitorBaud);
    return LeftRunning::kNothing;
  }
  // The stage went back to the monitor that called it: that one answers now.
  if (ProbeBaud(link, kRunningMonitorBaud) == kRunningMonitorBaud && AnswersAsOurMonitor(link, search.freeFirst)) {
    return LeftRunning::kOurMonitor;
  }
  return LeftRunning::kNothing;
}

}  // namespace vadra
