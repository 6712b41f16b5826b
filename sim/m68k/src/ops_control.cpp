// Program flow, the status register, traps and the system-control
// instructions, with the 68010's MOVEC, RTD and frame-checking RTE.
#include "core.h"

namespace vadra::sim {

void M68kCore::OpIllegal(uint16_t) { Illegal(); }
void M68kCore::OpLineA(uint16_t) { Exception(kVecLineA, instrPc); }
void M68kCore::OpLineF(uint16_t) { Exception(kVecLineF, instrPc); }

void M68kCore::OpMoveFromSr(uint16_t op) {
  // Free to user programs on the 68000; the 68010 made it privileged.
  if (is010 && NotSupervisor()) return;
  const Ea ea = ResolveOp(op, 2);
  if (ea.kind == Ea::Memory) ReadEa(ea, 2);  // read before write, as the part does
  else cycles += 2;
  WriteEa(ea, 2, sr);
}

void M68kCore::OpMoveFromCcr(uint16_t op) {
  const Ea ea = ResolveOp(op, 2);
  WriteEa(ea, 2, sr & 0x1F);
}

void M68kCore::OpMoveToCcr(uint16_t op) {
  SetCcr(ReadOperand(op, 2));
  cycles += 8;
}

void M68kCore::OpMoveToSr(uint16_t op) {
  if (NotSupervisor()) return;
  SetSr(static_cast<uint16_t>(ReadOperand(op, 2)));
  cycles += 8;
}

void M68kCore::OpMoveUsp(uint16_t op) {
  if (NotSupervisor()) return;
  if (op & 0x0008) a[op & 7] = otherSp;  // MOVE USP,An
  else otherSp = a[op & 7];
}

void M68kCore::OpMovec(uint16_t op) {
  if (NotSupervisor()) return;
  const uint16_t ext = Fetch16();
  uint32_t& r = (ext & 0x8000) ? a[(ext >> 12) & 7] : d[(ext >> 12) & 7];
  const bool toControl = op & 1;
  switch (ext & 0x0FFF) {
    case 0x000:
      if (toControl) sfc = r & 7;
      else r = sfc;
      break;
    case 0x001:
      if (toControl) dfc = r & 7;
      else r = dfc;
      break;
    case 0x800:
      if (toControl) otherSp = r;  // in supervisor mode the USP is the other stack
      else r = otherSp;
      break;
    case 0x801:
      if (toControl) vbr = r;
      else r = vbr;
      break;
    default: Illegal(); return;
  }
  cycles += 6;
}

void M68kCore::OpTrap(uint16_t op) { Exception(kVecTrapBase + (op & 15), pc); }

void M68kCore::OpTrapv(uint16_t) {
  if (FlagV()) Exception(kVecTrapv, pc);
}

void M68kCore::OpReset(uint16_t) {
  if (NotSupervisor()) return;
  bus.ResetDevices();
  cycles += 128;
}

void M68kCore::OpNop(uint16_t) {}

void M68kCore::OpStop(uint16_t) {
  if (NotSupervisor()) return;
  SetSr(Fetch16());
  status = CpuStatus::Stopped;
  cycles -= 4;  // the immediate was already in the prefetch queue, and nothing is refetched
}

void M68kCore::OpRte(uint16_t) {
  if (NotSupervisor()) return;
  uint32_t frame = 6;
  if (is010) {
    // Only the short format 0 is ever stacked here; any other format word
    // (the bus fault frame included, which nothing in this model produces)
    // is refused with a format error before anything is unstacked.
    const uint16_t format = Read16(a[7] + 6);
    if ((format >> 12) != 0) {
      Exception(kVecFormatError, instrPc);
      return;
    }
    frame = 8;
  }
  const uint16_t newSr = Read16(a[7]);
  const uint32_t newPc = Read32(a[7] + 2);
  a[7] += frame;
  SetSr(newSr);
  pc = newPc;
  cycles += 4;
}

void M68kCore::OpLink(uint16_t op) {
  const int reg = op & 7;
  const uint32_t disp = SignExtend(Fetch16(), 2);
  Push32(a[reg]);  // LINK A7 stacks A7 as it was before the push
  a[reg] = a[7];
  a[7] += disp;
}

void M68kCore::OpUnlk(uint16_t op) {
  const int reg = op & 7;
  a[7] = a[reg];
  const uint32_t v = Pop32();
  a[reg] = v;
}

void M68kCore::OpRtd(uint16_t) {
  const uint32_t disp = SignExtend(Fetch16(), 2);
  pc = Pop32();
  a[7] += disp;
  cycles += 4;
}

void M68kCore::OpRts(uint16_t) {
  pc = Pop32();
  cycles += 4;
}

void M68kCore::OpRtr(uint16_t) {
  SetCcr(Pop16());
  pc = Pop32();
  cycles += 4;
}

// The jump's own extension words overlap the refill at the target: 4 clocks
// less 2 per extension word, 2 more for an index.
void M68kCore::OpJsr(uint16_t op) {
  const uint32_t target = ControlAddress(op);
  cycles += 4 - (pc - instrPc - 2) + (IndexMode(op) ? 2 : 0);
  Push32(pc);
  pc = target;
}

void M68kCore::OpJmp(uint16_t op) {
  const uint32_t target = ControlAddress(op);
  cycles += 4 - (pc - instrPc - 2) + (IndexMode(op) ? 2 : 0);
  pc = target;
}

void M68kCore::OpBcc(uint16_t op) {
  const uint32_t base = pc;
  uint32_t disp = SignExtend(op & 0xFF, 1);
  if ((op & 0xFF) == 0) disp = SignExtend(Fetch16(), 2);
  if (Condition((op >> 8) & 15)) {
    pc = base + disp;
    cycles += 6;
  } else {
    cycles += 4;
  }
}

void M68kCore::OpBsr(uint16_t op) {
  const uint32_t base = pc;
  uint32_t disp = SignExtend(op & 0xFF, 1);
  if ((op & 0xFF) == 0) disp = SignExtend(Fetch16(), 2);
  Push32(pc);
  pc = base + disp;
  cycles += 6;
}

void M68kCore::OpDbcc(uint16_t op) {
  const uint32_t base = pc;
  const uint32_t disp = SignExtend(Fetch16(), 2);
  if (Condition((op >> 8) & 15)) {
    cycles += 4;
    return;
  }
  uint32_t& dn = d[op & 7];
  const uint16_t count = static_cast<uint16_t>(dn - 1);
  dn = (dn & 0xFFFF0000) | count;
  if (count != 0xFFFF) {
    pc = base + disp;
    cycles += 2;
  } else {
    cycles += 6;
  }
}

}  // namespace vadra::sim
