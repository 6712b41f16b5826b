#pragma once
// --simulate: a board of the chosen kind on an in-process virtual line; the
// loader opens it through the simulation's driver factory like a real port.
#include <cstdint>
#include <memory>
#include <string>

#include "vadra/link/port_driver.h"

namespace vadra::cli {

class Simulation {
 public:
  virtual ~Simulation() = default;
  // One line on what the board did ("flash: 32768 bytes programmed").
  virtual std::string Summary() const = 0;
  // Opens the loader's end of the simulated line, whatever the port name.
  virtual PortDriverFactory DriverFactory() const = 0;
};

// Null with `reason` when the board cannot be set up. With `pacing` bytes
// take their time on the line; a non-empty `transcript` names the file the
// line's transcript (both ends, settings, breaks) is written to at the end.
// With `executedMonitor` a board of kinds 1 to 8 runs the downloaded monitor
// as 68000 code (which offers the fast stage); else its behavioural model,
// as strict as `monitor` says.
enum class SimulatedMonitor : uint8_t {
  kModel,                     // answers every command the model knows
  kStrict,                    // only what a board's own monitor promises
  kStrictServingDuringErase,  // and its line is served while the chip erases
};
struct SimulatedBoardChoice {
  int kind = 9;
  bool pacing = true;
  bool executedMonitor = false;
  SimulatedMonitor monitor = SimulatedMonitor::kModel;
};
std::unique_ptr<Simulation> StartSimulation(const SimulatedBoardChoice& board, const std::string& transcript,
                                            std::string& reason);

}  // namespace vadra::cli
