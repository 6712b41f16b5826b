#pragma once
// The port window's choice for a board of `kind` on the simulated line: the
// kind's monitor rate, the simulation's port driver, and the stand-in
// monitors allowed (the board is the in-process simulation).
#include "vadra/kinds/target_kinds.h"
#include "vadra/sim/simulated_target.h"
#include "vadra/app/load_choice.h"

namespace vadra::testing {

inline LoadChoice SimulatedChoice(int kind, const sim::SimulatedTarget& rig) {
  LoadChoice c;
  c.kind = static_cast<int16_t>(kind);
  c.monitorBaud = FindTargetKind(kind)->monitorBaudSetting;
  c.driverFactory = rig.DriverFactory();
  c.simulatedBoard = true;
  return c;
}

}  // namespace vadra::testing
