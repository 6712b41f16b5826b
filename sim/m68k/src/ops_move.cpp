// Data movement: MOVE and its forms, MOVEM, MOVEP, MOVES, LEA, PEA, EXG,
// SWAP, EXT, CLR, Scc, TAS.
#include "core.h"

namespace vadra::sim {
namespace {
// MOVE's own size field: 01 byte, 11 word, 10 long.
int MoveSize(uint16_t op) {
  switch ((op >> 12) & 3) {
    case 1: return 1;
    case 3: return 2;
    default: return 4;
  }
}
}  // namespace

void M68kCore::OpMove(uint16_t op) {
  const int size = MoveSize(op);
  // The source goes first because its extension words precede the destination's, and because MOVE
  // (A0)+,(A0)+ must resolve its destination from the A0 already advanced.
  const uint32_t v = ReadOperand(op, size);
  const Ea dest = Resolve((op >> 6) & 7, (op >> 9) & 7, size);
  if (((op >> 6) & 7) == 4) cycles -= 2;  // a MOVE's predecrement costs nothing extra
  SetLogicFlags(v, size);
  WriteEa(dest, size, v);
}

void M68kCore::OpMovea(uint16_t op) {
  const int size = MoveSize(op);
  // The whole address register is written even for a word, so 0x8000 loads as 0xFFFF8000. The
  // flags stay as they were.
  a[(op >> 9) & 7] = SignExtend(ReadOperand(op, size), size);
}

void M68kCore::OpMoveq(uint16_t op) {
  const uint32_t v = SignExtend(op & 0xFF, 1);
  d[(op >> 9) & 7] = v;
  SetLogicFlags(v, 4);
}

void M68kCore::OpMovemToMem(uint16_t op) {
  const int size = (op & 0x0040) ? 4 : 2;
  // The mask word sits right after the opcode, so it must be consumed before ControlAddress reads
  // any extension words.
  const uint16_t mask = Fetch16();
  const int mode = (op >> 3) & 7, reg = op & 7;
  if (mode == 4) {
    // Highest register first, mask bit 0 = A7. The 68000 stores the
    // address register being decremented with its value before the move.
    uint32_t address = a[reg];
    // With mask 0x0003, i = 0 stores A7 and i = 1 stores A6 below it, leaving the registers in
    // ascending order in memory, as the loading form expects.
    for (int i = 0; i < 16; ++i) {
      if (!(mask & (1 << i))) continue;
      address -= size;
      const int r = 15 - i;
      WriteSized(address, size, r < 8 ? d[r] : a[r - 8]);
    }
    a[reg] = address;
    return;
  }
  uint32_t address = ControlAddress(op);
  for (int r = 0; r < 16; ++r) {
    if (!(mask & (1 << r))) continue;
    WriteSized(address, size, r < 8 ? d[r] : a[r - 8]);
    address += size;
  }
}

void M68kCore::OpMovemToReg(uint16_t op) {
  const int size = (op & 0x0040) ? 4 : 2;
  const uint16_t mask = Fetch16();
  const int mode = (op >> 3) & 7, reg = op & 7;
  uint32_t address = mode == 3 ? a[reg] : ControlAddress(op);
  for (int r = 0; r < 16; ++r) {
    if (!(mask & (1 << r))) continue;
    // Word loads fill the whole register by sign extension, data registers included, so no upper
    // half survives.
    const uint32_t v = SignExtend(ReadSized(address, size), size);
    (r < 8 ? d[r] : a[r - 8]) = v;
    address += size;
  }
  Read16(address);  // the 68000 reads one word past the last register
  // Written after the loop, so the final address replaces whatever was loaded into An when An is
  // itself in the list.
  if (mode == 3) a[reg] = address;
}

void M68kCore::OpMovep(uint16_t op) {
  const int dx = (op >> 9) & 7;
  const uint32_t address = a[op & 7] + SignExtend(Fetch16(), 2);
  const int bytes = (op & 0x0040) ? 4 : 2;
  if (op & 0x0080) {
    // The high byte goes first and to every second address: 0x11223344 puts 11, 22, 33, 44 at
    // offsets 0, 2, 4, 6, with shifts of 24, 16, 8, 0.
    for (int i = 0; i < bytes; ++i) Write8(address + 2 * i, d[dx] >> (8 * (bytes - 1 - i)));
    return;
  }
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | Read8(address + 2 * i);
  // The word form replaces only the low half of Dx.
  if (bytes == 2) v = (d[dx] & 0xFFFF0000) | v;
  d[dx] = v;
}

// Function codes are not modelled: MOVES reaches the one bus like any move.
void M68kCore::OpMoves(uint16_t op) {
  if (NotSupervisor()) return;
  const int size = SizeField(op);
  const uint16_t ext = Fetch16();
  const int r = (ext >> 12) & 7;
  const Ea ea = ResolveOp(op, size);
  if (ext & 0x0800) {
    WriteEa(ea, size, (ext & 0x8000) ? a[r] : d[r]);
  } else if (ext & 0x8000) {
    // An address register takes the sign-extended value in full, while a data register below keeps
    // the bits above the operand size.
    a[r] = SignExtend(ReadEa(ea, size), size);
  } else {
    const uint32_t mask = SizeMask(size);
    d[r] = (d[r] & ~mask) | ReadEa(ea, size);
  }
}

void M68kCore::OpLea(uint16_t op) {
  a[(op >> 9) & 7] = ControlAddress(op);
  if (IndexMode(op)) cycles += 2;
}

void M68kCore::OpPea(uint16_t op) {
  const uint32_t address = ControlAddress(op);
  if (IndexMode(op)) cycles += 2;
  Push32(address);
}

void M68kCore::OpExg(uint16_t op) {
  const int rx = (op >> 9) & 7, ry = op & 7;
  // Bits 3 to 7 choose the pair: 0x40 swaps two data registers, 0x48 two address registers, and
  // otherwise x is a data and y an address register.
  uint32_t& x = (op & 0x00F8) == 0x0048 ? a[rx] : d[rx];
  uint32_t& y = (op & 0x00F8) == 0x0040 ? d[ry] : a[ry];
  const uint32_t t = x;
  x = y;
  y = t;
  cycles += 2;
}

void M68kCore::OpSwap(uint16_t op) {
  uint32_t& r = d[op & 7];
  // 0x12348678 becomes 0x86781234, and N then comes from the new bit 31, here 1.
  r = (r << 16) | (r >> 16);
  SetLogicFlags(r, 4);
}

void M68kCore::OpExt(uint16_t op) {
  uint32_t& r = d[op & 7];
  if (op & 0x0040) {
    r = SignExtend(r, 2);
    SetLogicFlags(r, 4);
  } else {
    // Byte to word: a low byte of 0x80 gives a low word of 0xFF80, with the upper half kept.
    r = (r & 0xFFFF0000) | (SignExtend(r, 1) & 0xFFFF);
    SetLogicFlags(r, 2);
  }
}

void M68kCore::OpClr(uint16_t op) {
  const int size = SizeField(op);
  const Ea ea = ResolveOp(op, size);
  if (ea.kind == Ea::Memory) ReadEa(ea, size);  // the 68000 reads before it clears
  else if (size == 4) cycles += 2;
  WriteEa(ea, size, 0);
  // X survives; N, V and C are cleared.
  SetCcr((sr & kFlagX) | kFlagZ);
}

void M68kCore::OpScc(uint16_t op) {
  const Ea ea = ResolveOp(op, 1);
  const bool set = Condition((op >> 8) & 15);
  if (ea.kind == Ea::Memory) ReadEa(ea, 1);
  else if (set) cycles += 2;
  WriteEa(ea, 1, set ? 0xFF : 0x00);
}

void M68kCore::OpTas(uint16_t op) {
  const Ea ea = ResolveOp(op, 1);
  const uint32_t v = ReadEa(ea, 1);
  // The flags describe the byte as read, before bit 7 is set, so a program can tell whether it was
  // already taken.
  SetLogicFlags(v, 1);
  if (ea.kind == Ea::Memory) cycles += 2;  // the indivisible read-modify-write cycle
  WriteEa(ea, 1, v | 0x80);
}

}  // namespace vadra::sim
