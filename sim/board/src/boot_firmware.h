#pragma once
// The board's resident firmware: the receiver firmware that waits for the
// kind's wake-up handshake, and the boot firmware it hands over to, which
// takes memory writes (the download, the register set-up) and calls.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "board_context.h"
#include "core_bridge.h"
#include "image_check.h"

namespace vadra::sim {

class BootFirmware {
 public:
  BootFirmware(BoardContext& board, CoreBridge& core);

  // Why the configured monitor image cannot be checked (empty: it can).
  const std::string& ImageError() const { return imageError_; }

  void PowerOn();  // forgets the handshake seen so far
  void Break();
  // A byte for the receiver firmware (asleep or woken).
  void AsleepByte(uint8_t byte);
  // A byte between frames while the boot firmware or the monitor runs.
  void IdleByte(uint8_t byte);
  // A frame for the boot firmware.
  void Command(uint8_t cmd, const std::vector<uint8_t>& p);

  // 0x81: address, then the bytes. `nakUnmapped`: a write nothing answers is
  // refused with NAK (else dropped without a word).
  void WriteMemory(const std::vector<uint8_t>& p, bool nakUnmapped);
  // 0x82: the restart address, the monitor at its run address, or code to run.
  void Call(uint32_t address);
  // RAM holds every byte of the monitor image (any RAM, without an image).
  bool ImageInRam() const;
  // A register write, by 0x81 or by called code.
  void RecordRegister(uint32_t address, uint8_t width, uint32_t value, bool viaStub);

 private:
  template <size_t N>
  bool RecentEndsWith(const uint8_t (&pattern)[N]) const {
    if (recent_.size() < N) return false;
    return std::equal(pattern, pattern + N, recent_.end() - static_cast<long>(N));
  }
  void Remember(uint8_t byte);
  void TakeWakeRequest();
  void EnterBoot();
  bool IsRegister(uint32_t address) const;

  BoardContext& board_;
  CoreBridge& core_;
  std::vector<facts::RegisterValue> expected_;
  std::vector<ImageChunk> image_;
  std::string imageError_;
  std::deque<uint8_t> recent_;
  bool breakSeen_ = false;
  bool kind5MessageSeen_ = false;
};

}  // namespace vadra::sim
