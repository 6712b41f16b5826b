#pragma once
// Looking for a monitor an earlier load left running, for a connect whose
// load would go on through our own monitor (OurMonitorSearch).
#include "vadra/protocol/board_link.h"
#include "vadra/protocol/connect.h"

namespace vadra {

enum class LeftRunning : uint8_t {
  kNothing,     // nothing answered at 38400, and no fast stage
  kAMonitor,    // a monitor answers pings at 38400, not the offer question
  kOurMonitor,  // our monitor answers at 38400, its fast stage left if one ran
};

// Whether the monitor answering at the link's rate answers the offer
// question as our monitor of the kind does: its free RAM from `freeFirst`.
bool AnswersAsOurMonitor(MonitorLink& link, uint32_t freeFirst);

// Pings at 38400; when nothing answers, asks `search` to bring a fast stage
// back to the monitor and pings again. Leaves the line at 38400 8N1.
LeftRunning FindMonitorLeftRunning(BoardLink& board, const OurMonitorSearch& search);

}  // namespace vadra
