// Single-bit instructions and the immediate operations on CCR and SR.
#include "core.h"

namespace vadra::sim {
namespace {
// Bit number modulo 32 in a data register, modulo 8 in memory.
void BitOp(M68kCore& c, uint16_t op, uint32_t bit) {
  const int type = (op >> 6) & 3;  // BTST, BCHG, BCLR, BSET
  const bool reg = ((op >> 3) & 7) == 0;
  const int size = reg ? 4 : 1;
  const Ea ea = c.ResolveOp(op, size);
  const uint32_t v = c.ReadEa(ea, size);
  // Bit 13 gives mask 0x2000 in a register, but 13 & 7 = 5 and so mask 0x20 in a memory byte.
  const uint32_t mask = 1u << (bit & (reg ? 31 : 7));
  // Z reports the bit as it was before the change, set when the bit was 0; the other flags keep
  // their values.
  c.SetCcr((c.sr & ~kFlagZ) | ((v & mask) ? 0 : kFlagZ));
  if (reg) c.cycles += type == 0 ? 2 : (bit & 31) < 16 ? 2 : 4;
  if (ea.kind == Ea::Immediate) c.cycles += 2;
  switch (type) {
    case 1: c.WriteEa(ea, size, v ^ mask); break;
    case 2: c.WriteEa(ea, size, v & ~mask); c.cycles += reg ? 2 : 0; break;
    case 3: c.WriteEa(ea, size, v | mask); break;
    default: break;
  }
}
}  // namespace

// The word holding the bit number precedes the operand's extension words, so it has to be fetched
// before BitOp resolves the address.
void M68kCore::OpBitImm(uint16_t op) { BitOp(*this, op, Fetch16() & 0xFF); }

void M68kCore::OpBitReg(uint16_t op) { BitOp(*this, op, d[(op >> 9) & 7]); }

void M68kCore::OpLogicCcr(uint16_t op) {
  const uint32_t imm = Fetch16() & 0xFF;
  switch (op >> 8) {
    case 0x00: SetCcr(sr | imm); break;
    case 0x02: SetCcr(sr & imm); break;
    default: SetCcr(sr ^ imm); break;
  }
  cycles += 12;
}

void M68kCore::OpLogicSr(uint16_t op) {
  // The test comes before the fetch, so in user mode neither the immediate nor SR is touched.
  if (NotSupervisor()) return;
  const uint16_t imm = Fetch16();
  switch (op >> 8) {
    case 0x00: SetSr(sr | imm); break;
    case 0x02: SetSr(sr & imm); break;
    default: SetSr(sr ^ imm); break;
  }
  cycles += 12;
}

}  // namespace vadra::sim
