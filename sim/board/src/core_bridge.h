#pragma once
// Kinds 1 to 8: code on the 68000 interpreter. The code the firmware calls
// (a register stub, say) runs to its return; an executed monitor owns the
// line through the DUART and runs in slices of simulated time kept level
// with the wall clock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "board_context.h"
#include "vadra/hw/processor.h"

namespace vadra::sim {

class CoreBridge {
 public:
  explicit CoreBridge(BoardContext& board);

  // The firmware calls the monitor at `address`; it runs as code from now on.
  void StartMonitor(uint32_t address);
  // The executed monitor, if one runs, lets go of the line.
  void Leave();
  // One turn of an executed monitor; false when none runs.
  bool Turn();
  // Runs code the firmware calls; code that runs wild leaves the board silent.
  // Code still running after a stub's time (a program that brings in the
  // monitor, say) takes the line as the executed monitor does, until it
  // returns, restarts the board or reaches the run address.
  void RunCalledCode(uint32_t entry);
  // Whether RAM holds the monitor image: asked when called code reaches the
  // run address, which then starts the monitor as the firmware's call would.
  void SetMonitorInRam(std::function<bool()> inRam) { monitorInRam_ = std::move(inRam); }

 private:
  using Clock = std::chrono::steady_clock;

  void SleepAhead(std::unique_lock<std::mutex>& lock, uint64_t aheadCycles);
  Processor::Outcome RunSlice(uint64_t due);
  void PauseBehind(std::unique_lock<std::mutex>& lock);
  void MonitorStopped(const Processor::Outcome& out);
  void FirmwareUart();
  void TakeLine();
  void CalledCodeReachedRunAddress(uint32_t pc);
  void PrepareCall(uint32_t entry);
  std::string WildReason(const Processor::Outcome& out) const;

  BoardContext& board_;
  std::unique_ptr<Processor> cpu_;  // kinds 1 to 8
  bool executed_ = false;           // an executed monitor owns the line
  bool calledCode_ = false;         // what owns it is called code, not yet the monitor
  std::function<bool()> monitorInRam_;
  uint64_t cycleBase_ = 0;          // simulated and wall time at the same moment
  Clock::time_point wallBase_{};
};

}  // namespace vadra::sim
