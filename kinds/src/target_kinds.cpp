#include "vadra/kinds/target_kinds.h"

namespace vadra {
namespace {

using enum WakeStyle;
using enum EraseStyle;
using enum RomPath;
namespace img = monitor_images;
namespace reg = register_profiles;

// The 68000-family boards restart through the vector their monitor leaves at
// the flash base; the other family jumps into its firmware's own entry.
constexpr uint32_t kRestart68k = 0x400420;

// The flash parts: the 68000 family's at 0x400000 (the size of each kind's
// part is that of its flash window). The other family's usually begins at
// 0xC00000, where its restart addresses lie, but no size or place of it is
// promised: those rows know no window.
constexpr uint32_t kFlash68k = 0x400000;
constexpr uint32_t kFlashC00000 = 0xC00000;
constexpr uint32_t k512K = 0x80000, k1M = 0x100000, k2M = 0x200000;

// Kind 9 has no register profile: its boards get no register set-up at all.
// Kind 10 has one but is never programmed with it.
constexpr TargetKindRow kRows[] = {
    // kind wake-up         set-up registers        1E0A   rate   monitor         reads  erase         1st ACK write  flash at      size   ROM       restart
    {1,  kKind1Handshake,   true,  &reg::kKind1,    false, 9600,  &img::kKind1,   true,  kStatusByte,  10,     0x84,  kFlash68k,    k512K, kRecords, kRestart68k},
    {2,  kBreakAndSync,     true,  &reg::kStandard, false, 9600,  &img::kDefault, true,  kStatusByte,  10,     0x84,  kFlash68k,    k512K, kRecords, kRestart68k},
    {3,  kBreakAndSync,     true,  &reg::kStandard, false, 9600,  &img::kDefault, true,  kStatusByte,  10,     0x84,  kFlash68k,    k512K, kRecords, kRestart68k},
    {4,  kBreakAndSync,     true,  &reg::kKind4,    true,  9600,  &img::kDefault, true,  kStatusByte,  20,     0x84,  kFlash68k,    k512K, kRecords, kRestart68k},
    {5,  kKind5Message,     true,  &reg::kKind5,    true,  9600,  &img::kKind5,   true,  kStatusByte,  10,     0x84,  kFlash68k,    k1M,   kRecords, kRestart68k},
    {6,  kBreakAndSync,     true,  &reg::kStandard, false, 9600,  &img::kDefault, true,  kStatusByte,  10,     0x84,  kFlash68k,    k512K, kRecords, kRestart68k},
    {7,  kBreakAndSync,     true,  &reg::kStandard, false, 9600,  &img::kDefault, true,  kStatusByte,  10,     0x84,  kFlash68k,    k512K, kRecords, kRestart68k},
    {8,  kBreakAndSync,     true,  &reg::kKind8,    false, 9600,  &img::kKind8,   true,  kStatusByte,  10,     0x84,  kFlash68k,    k2M,   kFlat,    kRestart68k},
    {9,  kKind9Message,     false, nullptr,         false, 9600,  &img::kKind9,   false, kStatusByte,  10,     0x89,  kFlashC00000, 0,     kRecords, 0xC10020},
    {10, kPingAt38400,      false, &reg::kStandard, false, 38400, &img::kKind10,  false, kTwoCommands, 10,     0x89,  kFlashC00000, 0,     kRecords, 0xC05020},
};

}  // namespace

std::span<const TargetKindRow> TargetKinds() { return kRows; }

const TargetKindRow* FindTargetKind(int kind) {
  for (const TargetKindRow& row : kRows)
    if (row.kind == kind) return &row;
  return nullptr;
}

}  // namespace vadra
