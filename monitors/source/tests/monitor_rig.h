#pragma once
// One monitor build running on the 68010 interpreter, on the board's bus:
// RAM, the register block at 0xFFF000, the MC68681 DUART at 0xE00000 (its
// channel A is the line) and the Am29F400 flash at 0x400000. The test is the
// other end of the line: it puts characters on channel A's receive wire and
// collects what the DUART transmits.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vadra/hw/am29f400.h"
#include "vadra/hw/board_bus.h"
#include "vadra/hw/mc68681.h"
#include "vadra/hw/processor.h"
#include "vadra/hw/register_recorder.h"

namespace vadra::monitor_test {

struct BuildInfo {
  std::string build;
  uint32_t run, stack, vectors, flashEnd;
};
const BuildInfo& DefaultBuild();
const std::vector<BuildInfo>& AllBuilds();

inline constexpr uint32_t kDuart = 0xE00000;
inline constexpr uint32_t kFlash = 0x400000;

// A character the DUART sent, with the rate it went out at and when (the
// processor's cycle as it entered the transmit shift register).
struct TxChar {
  uint8_t value;
  uint32_t baud;
  uint64_t cycle;
};

class MonitorRig {
 public:
  explicit MonitorRig(const BuildInfo& build);
  ~MonitorRig();

  // Loads the build into RAM and makes the boot firmware's call of the run
  // address, with the DUART as the firmware leaves it (9600 8N1, rate set 2);
  // runs until the monitor waits for its first byte.
  void Start();

  // Loads another program's build (a first stage) at its addresses and makes
  // the boot firmware's call of `entry` as Start does, the firmware's return
  // address (kFirmwareReturn) on its stack at kFirmwareStack; runs 200000
  // cycles.
  static constexpr uint32_t kFirmwareStack = 0x1000;
  static constexpr uint32_t kFirmwareReturn = 0xF00800;
  void Call(const std::string& build, uint32_t entry);
  // Runs until the program counter reaches `pc` (true) or `cycles` pass.
  bool RunTo(uint32_t pc, uint64_t cycles);

  // A register of the block at 0xFFF000 as the loader's set-up left it,
  // before Start (the block reads back what was written).
  void SetRegister32(uint32_t address, uint32_t value);

  // Host to board: the characters reach the receiver at the line's pace.
  void Send(const std::vector<uint8_t>& bytes);
  void SendFrame(uint8_t command, const std::vector<uint8_t>& payload);
  void SendBreak();
  // Runs until `n` more characters have been sent back, or `cycles` pass.
  // Returns what was sent in that time.
  std::vector<uint8_t> Reply(size_t n, uint64_t cycles = 40'000'000);
  // Runs for `cycles` (a broken frame is given up after about 2 M).
  std::vector<uint8_t> RunFor(uint64_t cycles = 6'000'000);

  sim::Cpu& Cpu() { return processor_->cpu(); }
  uint64_t Cycles() const { return processor_->Cycles(); }
  std::vector<uint8_t>& Ram() { return ram_; }
  std::vector<uint8_t>& FlashCells() { return flash_->Cells(); }
  sim::Am29f400& Flash() { return *flash_; }
  sim::Mc68681& Duart() { return *duart_; }
  const std::vector<TxChar>& Sent() const { return tx_; }
  struct RegisterWrite {
    uint32_t address;
    int width;
    uint32_t value;
  };
  const std::vector<RegisterWrite>& Registers() const { return registers_; }
  // Why the run stopped short: a fault or a bus error, "" while all is well.
  const std::string& Fault() const { return fault_; }

 private:
  class LinePort;
  void Run(uint64_t cycles);

  BuildInfo build_;
  sim::SimTime time_;
  std::vector<uint8_t> ram_;
  sim::BoardBus bus_;
  std::unique_ptr<sim::Mc68681> duart_;
  std::unique_ptr<sim::Am29f400> flash_;
  std::unique_ptr<sim::RegisterRecorder> registerBlock_;
  std::unique_ptr<LinePort> port_;
  std::unique_ptr<sim::Processor> processor_;
  std::vector<TxChar> tx_;
  std::vector<RegisterWrite> registers_;
  std::string fault_;
};

}  // namespace vadra::monitor_test
