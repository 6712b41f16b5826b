#include "running_monitor.h"

namespace vadra {

bool AnswersAsOurMonitor(MonitorLink& link) {
  // Twice: a lost answer must not turn our monitor into a stranger, which
  // would end the load as if nothing could go on.
  MonitorOffers offers;
  for (int ask = 0; ask < 2; ++ask) {
    if (AskMonitorOffers(link, offers)) return true;
    if (link.stop().Requested()) return false;
  }
  return false;
}

LeftRunning FindMonitorLeftRunning(BoardLink& board, const OurMonitorSearch& search) {
  MonitorLink& link = *board.link;
  if (ProbeBaud(link, kRunningMonitorBaud) == kRunningMonitorBaud) {
    return AnswersAsOurMonitor(link) ? LeftRunning::kOurMonitor : LeftRunning::kAMonitor;
  }
  if (!search.leaveFastStage || link.stop().Requested() || !search.leaveFastStage(link)) {
    SetLocalBaud(link, kRunningMonitorBaud);
    return LeftRunning::kNothing;
  }
  // The stage went back to the monitor that called it: that one answers now.
  if (ProbeBaud(link, kRunningMonitorBaud) == kRunningMonitorBaud && AnswersAsOurMonitor(link)) {
    return LeftRunning::kOurMonitor;
  }
  return LeftRunning::kNothing;
}

}  // namespace vadra
