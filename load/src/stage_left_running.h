#pragma once
// A fast stage that a load cut off in the middle of its stream left running.
#include "vadra/protocol/monitor_link.h"

namespace vadra {

// Asks for such a stage with probes (Q) at 57600, and at 38400 where a stage
// that never saw its rate change stays, and sends it back to the monitor's
// command loop (X, numbered as the stage expects). True when a stage
// answered; the line is left at 38400 either way.
bool ReturnStageLeftRunning(MonitorLink& link);

}  // namespace vadra
