#pragma once
// What the register set-up of a 68000-family board writes beyond the common
// part: its address windows, byte registers, device words and device slots.
#include <array>
#include <cstdint>

namespace vadra {

// An address window, written as a 32-bit pair. The upper 24 bits of
// baseWord are the first address; those of rangeWord the length less 256.
// The low bytes are control bits and go out as they are.
struct WindowEntry {
  uint32_t baseWord = 0;
  uint32_t rangeWord = 0;
  bool enabled = false;
};

struct ByteRegisterEntry {
  uint8_t value = 0;
  bool enabled = false;
};

struct DeviceWordEntry {
  uint16_t value = 0;
  bool enabled = false;
};

struct DeviceSlotEntry {
  uint32_t firstWord = 0;
  uint32_t secondWord = 0;
  bool enabled = false;
};

// In every column an entry whose `enabled` is false is not part of the
// profile: applying it leaves that table entry as it stands.
struct RegisterProfile {
  WindowEntry window1;
  WindowEntry window2;
  bool byteRegisters;  // the common byte-register values, entry 3 excepted
  std::array<DeviceWordEntry, 4> deviceWords;
  std::array<DeviceSlotEntry, 4> deviceSlots;  // device slot entries 0, 3, 9, 10 (slots 0, 1, 6, 7)
};

// What every profiled kind shares.
inline constexpr uint32_t kRegisterBlock = 0xFFF000;  // on-chip register block
inline constexpr uint32_t kStubRam = 0x810;           // boot firmware RAM free for the stub
inline constexpr WindowEntry kWindow0{0x00000013, 0x00001F7F, true};  // 0x000000..0x001FFF
extern const ByteRegisterEntry kByteRegisters[8];  // at kRegisterBlock + 0x11 + 2n

namespace register_profiles {
extern const RegisterProfile kKind1, kStandard, kKind4, kKind5, kKind8;
}  // namespace register_profiles

}  // namespace vadra
