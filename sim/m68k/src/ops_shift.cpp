// Shifts and rotates, in registers by 1..8 or by a register modulo 64, and
// on a memory word by one.
#include "core.h"

namespace vadra::sim {
namespace {
enum ShiftType { kAs = 0, kLs = 1, kRox = 2, kRo = 3 };
}

uint32_t M68kCore::Shift(int type, bool left, uint32_t v, int count, int size) {
  const uint32_t mask = SizeMask(size), sign = SignBit(size);
  v &= mask;
  bool c = false, overflow = false;
  bool x = FlagX();
  const uint32_t original = v & sign;
  for (int i = 0; i < count; ++i) {
    if (left) {
      c = v & sign;
      v = (v << 1) & mask;
      if (type == kRox) v |= x ? 1 : 0;
      else if (type == kRo) v |= c ? 1 : 0;
      // ASL sets V when the sign bit changes at any point of the shift.
      if (type == kAs && (v & sign) != original) overflow = true;
    } else {
      c = v & 1;
      const uint32_t top = type == kAs ? (v & sign) : type == kRox ? (x ? sign : 0) : type == kRo ? (c ? sign : 0) : 0;
      v = (v >> 1) | top;
    }
    if (type == kRox) x = c;
  }
  uint32_t ccr = NZ(v, size) | (overflow ? kFlagV : 0);
  if (count == 0) {
    // Nothing shifted: C clear, but a rotate through X shows X in C.
    ccr |= (sr & kFlagX) | (type == kRox && FlagX() ? kFlagC : 0);
  } else {
    if (c) ccr |= kFlagC;
    if (type == kRo) ccr |= sr & kFlagX;
    else if (c) ccr |= kFlagX;
  }
  SetCcr(ccr);
  return v;
}

void M68kCore::OpShiftReg(uint16_t op) {
  const int size = SizeField(op);
  const int field = (op >> 9) & 7;
  const int count = (op & 0x0020) ? static_cast<int>(d[field] & 63) : (field ? field : 8);
  uint32_t& dn = d[op & 7];
  const uint32_t mask = SizeMask(size);
  dn = (dn & ~mask) | Shift((op >> 3) & 3, op & 0x0100, dn, count, size);
  cycles += 2 + 2 * count + (size == 4 ? 2 : 0);
}

void M68kCore::OpShiftMem(uint16_t op) {
  const Ea ea = ResolveOp(op, 2);
  const uint32_t v = ReadEa(ea, 2);
  WriteEa(ea, 2, Shift((op >> 9) & 3, op & 0x0100, v, 1, 2));
}

}  // namespace vadra::sim
