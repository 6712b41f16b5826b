// Arithmetic and logic: the immediate group, ADD/SUB/CMP and their address,
// quick and extended forms, AND/OR/EOR, NEG/NEGX/NOT/TST, MUL, DIV, CHK and
// the BCD instructions.
#include <bit>

#include "core.h"

namespace vadra::sim {
namespace {
// The values are bits 9 to 11 of the opcode. Numbers 4 and 7 are absent because the decoder gives
// them to the bit instructions and MOVES.
enum ImmKind { kOri = 0, kAndi = 1, kSubi = 2, kAddi = 3, kEori = 5, kCmpi = 6 };

// The rule of Resolve again, for handlers that step address registers themselves: a byte access
// through A7 moves it by 2 to keep it even.
int StepFor(int reg, int size) { return (reg == 7 && size == 1) ? 2 : size; }
}  // namespace

void M68kCore::OpImmediate(uint16_t op) {
  const int size = SizeField(op);
  // Fetched before the operand is resolved, because the immediate comes ahead of the operand's
  // extension words in the instruction stream.
  const uint32_t imm = size == 4 ? Fetch32() : Fetch16() & SizeMask(size);
  const Ea ea = ResolveOp(op, size);
  const uint32_t dv = ReadEa(ea, size);
  uint32_t r = 0;
  switch ((op >> 9) & 7) {
    case kOri: r = dv | imm; SetLogicFlags(r, size); break;
    case kAndi: r = dv & imm; SetLogicFlags(r, size); break;
    case kEori: r = dv ^ imm; SetLogicFlags(r, size); break;
    case kSubi: r = Sub(imm, dv, size, false); break;
    case kAddi: r = Add(imm, dv, size, false); break;
    default:  // CMPI
      // Compares for the flags alone: nothing is written back, and X keeps its value.
      Sub(imm, dv, size, false, false);
      if (ea.kind == Ea::DataReg && size == 4) cycles += 2;
      return;
  }
  if (ea.kind == Ea::DataReg && size == 4) cycles += 4;
  WriteEa(ea, size, r);
}

void M68kCore::OpArithToReg(uint16_t op) {
  const int size = SizeField(op);
  const uint32_t s = ReadOperand(op, size);
  uint32_t& dn = d[(op >> 9) & 7];
  const uint32_t mask = SizeMask(size);
  // A long ADD or SUB costs 4 more with a register or immediate source and 2 more with a memory
  // one; CMP costs 2 in either case.
  if (size == 4) cycles += ((op >> 12) != 0xB && (((op >> 3) & 7) < 2 || (op & 0x3F) == 0x3C)) ? 4 : 2;
  switch (op >> 12) {
    case 0xD: dn = (dn & ~mask) | Add(s, dn, size, false); break;
    case 0x9: dn = (dn & ~mask) | Sub(s, dn, size, false); break;
    default: Sub(s, dn, size, false, false); break;  // CMP
  }
}

void M68kCore::OpArithToEa(uint16_t op) {
  const int size = SizeField(op);
  const uint32_t s = d[(op >> 9) & 7];
  const Ea ea = ResolveOp(op, size);
  const uint32_t dv = ReadEa(ea, size);
  // The same Ea serves the read and the write, so a postincrement or predecrement operand steps
  // once.
  WriteEa(ea, size, (op >> 12) == 0xD ? Add(s, dv, size, false) : Sub(s, dv, size, false));
}

void M68kCore::OpArithA(uint16_t op) {
  const int size = (op & 0x0100) ? 4 : 2;
  // A word source is sign-extended and the whole register takes part: 0x8000 becomes 0xFFFF8000,
  // so ADDA.W lowers the address by 32768. The operand is read before the register is used, so
  // ADDA.L (A0)+,A0 adds to the already incremented A0. ADDA and SUBA leave the flags alone.
  const uint32_t s = SignExtend(ReadOperand(op, size), size);
  uint32_t& an = a[(op >> 9) & 7];
  switch (op >> 12) {
    case 0xD: an += s; cycles += size == 2 || ((op >> 3) & 7) < 2 || (op & 0x3F) == 0x3C ? 4 : 2; break;
    case 0x9: an -= s; cycles += size == 2 || ((op >> 3) & 7) < 2 || (op & 0x3F) == 0x3C ? 4 : 2; break;
    default: Sub(s, an, 4, false, false); cycles += 2; break;  // CMPA compares all 32 bits
  }
}

void M68kCore::OpAddqSubq(uint16_t op) {
  // The three-bit field has no use for zero, so 0 encodes 8.
  const uint32_t q = ((op >> 9) & 7) ? (op >> 9) & 7 : 8;
  const bool sub = op & 0x0100;
  if (((op >> 3) & 7) == 1) {
    // To an address register: all 32 bits, no flags, whatever the size.
    uint32_t& an = a[op & 7];
    an = sub ? an - q : an + q;
    cycles += 4;
    return;
  }
  const int size = SizeField(op);
  const Ea ea = ResolveOp(op, size);
  const uint32_t dv = ReadEa(ea, size);
  if (ea.kind == Ea::DataReg && size == 4) cycles += 4;
  WriteEa(ea, size, sub ? Sub(q, dv, size, false) : Add(q, dv, size, false));
}

void M68kCore::OpAddxSubx(uint16_t op) {
  const int size = SizeField(op);
  const int rx = (op >> 9) & 7, ry = op & 7;
  const bool add = (op >> 12) == 0xD;
  if (op & 0x0008) {
    // The source steps and is read before the destination. With the same register for both, the
    // destination is therefore the next lower element. Predecrement suits multiword numbers, whose
    // least significant part lies at the highest address.
    a[ry] -= StepFor(ry, size);
    const uint32_t s = ReadSized(a[ry], size);
    a[rx] -= StepFor(rx, size);
    const uint32_t dv = ReadSized(a[rx], size);
    cycles += 2;
    WriteSized(a[rx], size, add ? Add(s, dv, size, true) : Sub(s, dv, size, true));
    return;
  }
  const uint32_t mask = SizeMask(size);
  const uint32_t r = add ? Add(d[ry], d[rx], size, true) : Sub(d[ry], d[rx], size, true);
  // Add and Sub return results already cut to the operand size, so the result can be merged
  // without masking.
  d[rx] = (d[rx] & ~mask) | r;
  if (size == 4) cycles += 4;
}

void M68kCore::OpCmpm(uint16_t op) {
  const int size = SizeField(op);
  const int rx = (op >> 9) & 7, ry = op & 7;
  const uint32_t s = ReadSized(a[ry], size);
  // Each register steps right after its own read. If both are the same, the destination comes from
  // the element after the source.
  a[ry] += StepFor(ry, size);
  const uint32_t dv = ReadSized(a[rx], size);
  a[rx] += StepFor(rx, size);
  Sub(s, dv, size, false, false);
}

void M68kCore::OpLogicToReg(uint16_t op) {
  const int size = SizeField(op);
  const uint32_t s = ReadOperand(op, size);
  uint32_t& dn = d[(op >> 9) & 7];
  const uint32_t r = (op >> 12) == 0xC ? (dn & s) : (dn | s);
  const uint32_t mask = SizeMask(size);
  dn = (dn & ~mask) | (r & mask);
  SetLogicFlags(r, size);
  // Mode 1 is not tested, as the decoder refuses address registers as a source here.
  if (size == 4) cycles += ((op >> 3) & 7) == 0 || (op & 0x3F) == 0x3C ? 4 : 2;
}

void M68kCore::OpLogicToEa(uint16_t op) {
  const int size = SizeField(op);
  const uint32_t s = d[(op >> 9) & 7];
  const Ea ea = ResolveOp(op, size);
  const uint32_t dv = ReadEa(ea, size);
  const uint32_t r = (op >> 12) == 0xC ? (dv & s) : (dv | s);
  SetLogicFlags(r, size);
  WriteEa(ea, size, r);
}

void M68kCore::OpEor(uint16_t op) {
  const int size = SizeField(op);
  const uint32_t s = d[(op >> 9) & 7];
  const Ea ea = ResolveOp(op, size);
  const uint32_t r = ReadEa(ea, size) ^ s;
  SetLogicFlags(r, size);
  if (ea.kind == Ea::DataReg && size == 4) cycles += 4;
  WriteEa(ea, size, r);
}

void M68kCore::OpNegx(uint16_t op) {
  const int size = SizeField(op);
  const Ea ea = ResolveOp(op, size);
  const uint32_t dv = ReadEa(ea, size);
  if (ea.kind == Ea::DataReg && size == 4) cycles += 2;
  // The operand goes in as the source and 0 as the destination, giving 0 minus operand minus X. A
  // zero result leaves Z untouched, so a chain of NEGX can negate a long number.
  WriteEa(ea, size, Sub(dv, 0, size, true));
}

void M68kCore::OpNeg(uint16_t op) {
  const int size = SizeField(op);
  const Ea ea = ResolveOp(op, size);
  const uint32_t dv = ReadEa(ea, size);
  if (ea.kind == Ea::DataReg && size == 4) cycles += 2;
  // C and X are set for any nonzero operand. Byte 0x80 negates to itself and sets V as well, since
  // +128 does not fit.
  WriteEa(ea, size, Sub(dv, 0, size, false));
}

void M68kCore::OpNot(uint16_t op) {
  const int size = SizeField(op);
  const Ea ea = ResolveOp(op, size);
  const uint32_t r = ~ReadEa(ea, size);
  SetLogicFlags(r, size);
  if (ea.kind == Ea::DataReg && size == 4) cycles += 2;
  WriteEa(ea, size, r);
}

void M68kCore::OpTst(uint16_t op) {
  const int size = SizeField(op);
  SetLogicFlags(ReadOperand(op, size), size);
}

void M68kCore::OpMulu(uint16_t op) {
  const uint32_t s = ReadOperand(op, 2);
  uint32_t& dn = d[(op >> 9) & 7];
  // The largest product, 0xFFFF times 0xFFFF, is 0xFFFE0001 and fits, so no overflow arises. The
  // time depends on the one bits in the source: 0x00FF has eight, for 34 + 16 = 50 cycles.
  dn = (dn & 0xFFFF) * s;
  SetLogicFlags(dn, 4);
  cycles += 34 + 2 * std::popcount(s);
}

void M68kCore::OpMuls(uint16_t op) {
  const uint32_t s = ReadOperand(op, 2);
  uint32_t& dn = d[(op >> 9) & 7];
  // Both factors are sign-extended from 16 bits, and even -32768 squared, 0x40000000, fits in 32
  // signed bits.
  dn = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(dn)) *
                             static_cast<int32_t>(static_cast<int16_t>(s)));
  SetLogicFlags(dn, 4);
  // The multiplier's time grows with the 01 and 10 pairs in the source.
  cycles += 34 + 2 * std::popcount((s ^ (s << 1)) & 0xFFFF);
}

void M68kCore::OpDivu(uint16_t op) {
  const uint32_t s = ReadOperand(op, 2);
  uint32_t& dn = d[(op >> 9) & 7];
  if (s == 0) {
    // Clears C and keeps the rest. This must precede Exception, which pushes sr. The stacked pc is
    // already past the operand, so the handler returns to the next instruction, and dn is
    // unchanged.
    SetCcr(sr & (kFlagX | kFlagN | kFlagZ | kFlagV));
    cycles += 4;
    Exception(kVecZeroDivide, pc);
    return;
  }
  const uint32_t q = dn / s;
  cycles += 136;
  // The quotient must fit 16 bits, otherwise dn stays as it was: 0x00010000 divided by 1
  // overflows.
  if (q > 0xFFFF) {
    cycles -= 136 - 6;  // overflow is seen before the division starts
    SetCcr((sr & kFlagX) | kFlagN | kFlagV);
    return;
  }
  // The remainder goes into the high word and the quotient into the low: 100007 / 10 gives
  // 0x00072710, that is 7 and 10000.
  dn = ((dn % s) << 16) | q;
  SetLogicFlags(q, 2);
}

void M68kCore::OpDivs(uint16_t op) {
  const int32_t s = static_cast<int16_t>(ReadOperand(op, 2));
  uint32_t& dn = d[(op >> 9) & 7];
  if (s == 0) {
    SetCcr(sr & (kFlagX | kFlagN | kFlagZ | kFlagV));
    cycles += 4;
    Exception(kVecZeroDivide, pc);
    return;
  }
  // Widened to 64 bits because 0x80000000 divided by -1 overflows 32-bit signed division, which is
  // undefined in C++. Here it yields 2147483648 and fails the range check below.
  const int64_t dividend = static_cast<int32_t>(dn);
  // C++ rounds toward zero, so the remainder takes the sign of the dividend: -7 / 2 gives -3 and
  // -1, stored as 0xFFFFFFFD.
  const int64_t q = dividend / s, rem = dividend % s;
  cycles += 154;
  if (q < -32768 || q > 32767) {
    // Only an overflow visible in the high word of the magnitude is quick. Over a divisor of 1,
    // 0x10000 gives 1 >= 1 and costs 12, while 0x8000 gives 0 >= 1 and runs the full 154 before it
    // is rejected.
    if ((dividend < 0 ? -dividend : dividend) >> 16 >= (s < 0 ? -s : s)) cycles -= 154 - 12;  // seen at once
    SetCcr((sr & kFlagX) | kFlagN | kFlagV);
    return;
  }
  dn = (static_cast<uint32_t>(rem & 0xFFFF) << 16) | static_cast<uint32_t>(q & 0xFFFF);
  SetLogicFlags(static_cast<uint32_t>(q), 2);
}

// Traps unless the signed low word of dn lies from 0 up to and including the bound; a negative
// bound thus traps every value. N tells the cases apart, set below zero and clear above the bound,
// and the flags are set before Exception stacks them.
void M68kCore::OpChk(uint16_t op) {
  const int16_t bound = static_cast<int16_t>(ReadOperand(op, 2));
  const int16_t v = static_cast<int16_t>(d[(op >> 9) & 7]);
  uint32_t ccr = (sr & kFlagX) | (v == 0 ? kFlagZ : 0);
  if (v < 0) {
    SetCcr(ccr | kFlagN);
    cycles += 4;
    Exception(kVecChk, pc);
  } else if (v > bound) {
    SetCcr(ccr);
    cycles += 4;
    Exception(kVecChk, pc);
  } else {
    SetCcr(ccr);
    cycles += 6;
  }
}

// Decimal adjust as the 68000 does it, invalid digits included. ABCD: the
// low digit is corrected when its sum exceeds 9, the high digit (and carry
// set) when the binary sum exceeds 0x99. SBCD: the low digit is corrected on
// a borrow out of it, the high digit on a borrow out of the binary
// difference, and the borrow reported is that of the low-corrected
// difference. V reports bit 7 turned on (ABCD) or off (SBCD) by the
// correction; N is bit 7 of the result; Z is only ever cleared.
uint32_t M68kCore::Abcd(uint32_t s, uint32_t dv) {
  // Both operands must already be cut to 8 bits, as the sum uses them whole.
  const uint32_t x = FlagX() ? 1 : 0;
  const uint32_t binary = s + dv + x;
  uint32_t r = binary;
  // For 0x19 + 0x28 the binary sum is 0x41, and since 9 + 8 exceeds 9 it becomes 0x47.
  if ((s & 0x0F) + (dv & 0x0F) + x > 9) r += 0x06;
  // Tested on the uncorrected sum: 0x99 + 0x01 is 0x9A, the low correction makes it 0xA0, and the
  // high one 0x100, which returns 0 with C and X set.
  const bool carry = binary > 0x99;
  if (carry) r += 0x60;
  uint32_t ccr = (carry ? kFlagX | kFlagC : 0) | ((r & 0x80) ? kFlagN : 0) | ((~binary & r & 0x80) ? kFlagV : 0);
  if ((r & 0xFF) == 0 && FlagZ()) ccr |= kFlagZ;
  SetCcr(ccr);
  return r & 0xFF;
}

// Computes dv minus s minus X. For 0x42 - 0x15 the difference 0x2D loses 6 and becomes 0x27.
uint32_t M68kCore::Sbcd(uint32_t s, uint32_t dv) {
  const int32_t x = FlagX() ? 1 : 0;
  const int32_t binary = static_cast<int32_t>(dv) - static_cast<int32_t>(s) - x;
  int32_t r = binary;
  if (static_cast<int32_t>(dv & 0x0F) < static_cast<int32_t>(s & 0x0F) + x) r -= 0x06;
  // Sampled between the two corrections. With the invalid digit in 0x10 - 0x0C, the binary
  // difference is 4 but the low correction makes it -2, so a borrow is reported without the high
  // correction and the result is 0xFE.
  const bool borrow = r < 0;
  // For 0x00 - 0x01, -1 becomes -7 and then -103, whose low byte is 0x99.
  if (binary < 0) r -= 0x60;
  uint32_t ccr = (borrow ? kFlagX | kFlagC : 0) | ((r & 0x80) ? kFlagN : 0) | ((binary & ~r & 0x80) ? kFlagV : 0);
  if ((r & 0xFF) == 0 && FlagZ()) ccr |= kFlagZ;
  SetCcr(ccr);
  return static_cast<uint32_t>(r) & 0xFF;
}

void M68kCore::OpAbcdSbcd(uint16_t op) {
  const int rx = (op >> 9) & 7, ry = op & 7;
  const bool add = (op >> 12) == 0xC;
  if (op & 0x0008) {
    // Source first, then destination, moving toward lower addresses, so a packed decimal string is
    // processed from its last digits with X carrying between bytes.
    a[ry] -= StepFor(ry, 1);
    const uint32_t s = Read8(a[ry]);
    a[rx] -= StepFor(rx, 1);
    const uint32_t dv = Read8(a[rx]);
    cycles += 2;
    Write8(a[rx], add ? Abcd(s, dv) : Sbcd(s, dv));
    return;
  }
  const uint32_t r = add ? Abcd(d[ry] & 0xFF, d[rx] & 0xFF) : Sbcd(d[ry] & 0xFF, d[rx] & 0xFF);
  d[rx] = (d[rx] & ~0xFFu) | r;
  cycles += 2;
}

void M68kCore::OpNbcd(uint16_t op) {
  const Ea ea = ResolveOp(op, 1);
  const uint32_t dv = ReadEa(ea, 1);
  if (ea.kind == Ea::DataReg) cycles += 2;
  // Subtracts the operand and X from zero: 0x01 gives 0x99 with X clear and 0x98 with X set.
  WriteEa(ea, 1, Sbcd(dv, 0));
}

}  // namespace vadra::sim
