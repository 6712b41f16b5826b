#pragma once
// The bytes the boot firmware and the monitor read, once the board is awake:
// frames cut from them (a gap abandons one), pings and other bytes between
// frames, and the faults a frame can meet on its way in. Each frame that
// gets through goes to whoever runs.
#include <chrono>
#include <cstdint>
#include <random>

#include "behavioural_monitor.h"
#include "board_context.h"
#include "boot_firmware.h"
#include "frame_reader.h"

namespace vadra::sim {

class FrameIntake {
 public:
  FrameIntake(BoardContext& board, BootFirmware& firmware, BehaviouralMonitor& monitor)
      : board_(board), firmware_(firmware), monitor_(monitor), rng_(board.options.seed) {}

  void PowerOn() {
    reader_.Reset();
    swallowing_ = false;
  }
  // `arrived`: when the byte's stop bit ended on the wire, so that a frame's
  // give-up counts the line's silence and not the host's scheduling; a
  // default one is taken as now.
  void Byte(uint8_t byte, bool framingError, std::chrono::steady_clock::time_point arrived = {});

 private:
  using Clock = std::chrono::steady_clock;

  void IdleByte(uint8_t byte);
  bool ModelsOurMonitor() const;
  void Frame();

  BoardContext& board_;
  BootFirmware& firmware_;
  BehaviouralMonitor& monitor_;
  FrameReader reader_;
  Clock::time_point lastByte_{};
  uint32_t framesStarted_ = 0;
  bool swallowing_ = false;  // after a broken frame, until the line is quiet
  std::mt19937 rng_;
};

}  // namespace vadra::sim
