// The opcode map, walked once per model into a 65536-entry table. Every
// encoding the model does not have, and every addressing mode an instruction
// does not accept, decodes to the illegal-instruction handler.
#include <array>
#include <memory>

#include "core.h"

namespace vadra::sim {
namespace {

// Wraps a member function as a plain function whose pointer fits the table. The member is a
// template argument, so each instantiation calls a fixed one.
template <void (M68kCore::*F)(uint16_t)>
void Call(M68kCore& c, uint16_t op) {
  (c.*F)(op);
}

// Addressing-mode classes as bit sets over the twelve modes.
enum : uint16_t {
  // Bits 0 to 6 stand for modes 0 to 6, and bits 7 to 11 for mode 7 with registers 0 to 4, the
  // numbering Accepts computes.
  kDn = 1 << 0, kAn = 1 << 1, kInd = 1 << 2, kPostInc = 1 << 3, kPreDec = 1 << 4, kDisp = 1 << 5,
  kIndex = 1 << 6, kAbsW = 1 << 7, kAbsL = 1 << 8, kPcDisp = 1 << 9, kPcIndex = 1 << 10, kImm = 1 << 11,
  kAll = 0x0FFF,
  kData = kAll & ~kAn,
  kMemory = kAll & ~(kDn | kAn),
  // Bits 0 to 8, which leaves out the pc-relative modes and immediates because they cannot be
  // written.
  kAlterable = 0x01FF,
  kDataAlterable = kAlterable & ~kAn,
  kMemoryAlterable = kAlterable & ~(kDn | kAn),
  kControl = kInd | kDisp | kIndex | kAbsW | kAbsL | kPcDisp | kPcIndex,
  kControlAlterable = kInd | kDisp | kIndex | kAbsW | kAbsL,
};

// Looks at the low six bits of op only. With 0x3C there, mode 7 and register 4 give index 11, an
// immediate; 0x3D gives 15 and is refused whatever the set.
bool Accepts(uint16_t op, uint16_t modes) {
  const int mode = (op >> 3) & 7, reg = op & 7;
  const int index = mode < 7 ? mode : (reg <= 4 ? 7 + reg : 15);
  return index < 12 && (modes & (1 << index));
}

// Picks a handler from the top four bits, then from narrower fields. Special encodings often sit
// in slots whose addressing mode the general instruction cannot take, so they are tested before
// the general case, which would call them illegal.
class Decoder {
 public:
  explicit Decoder(bool m010) : m010_(m010) {}

  Handler Decode(uint16_t op) const {
    switch (op >> 12) {
      case 0x0: return Line0(op);
      case 0x1: case 0x2: case 0x3: return Move(op);
      case 0x4: return Line4(op);
      case 0x5: return Line5(op);
      // Condition 1, which would mean a branch not taken, encodes BSR; condition 0 stays with
      // OpBcc as the unconditional branch.
      case 0x6: return (op & 0x0F00) == 0x0100 ? &Call<&M68kCore::OpBsr> : &Call<&M68kCore::OpBcc>;
      case 0x7: return (op & 0x0100) ? kIllegal : &Call<&M68kCore::OpMoveq>;
      case 0x8: case 0xC: return Line8C(op);
      case 0x9: case 0xD: return AddSub(op);
      case 0xA: return &Call<&M68kCore::OpLineA>;
      case 0xB: return LineB(op);
      case 0xE: return LineE(op);
      default: return &Call<&M68kCore::OpLineF>;
    }
  }

 private:
  static constexpr Handler kIllegal = &Call<&M68kCore::OpIllegal>;

  static Handler If(bool ok, Handler h) { return ok ? h : kIllegal; }

  Handler Line0(uint16_t op) const {
    // These words carry the immediate mode in their low bits, which the data-alterable test
    // further down would refuse, so they are matched in full first.
    if (op == 0x003C || op == 0x023C || op == 0x0A3C) return &Call<&M68kCore::OpLogicCcr>;
    if (op == 0x007C || op == 0x027C || op == 0x0A7C) return &Call<&M68kCore::OpLogicSr>;
    const int type = (op >> 6) & 3;
    if (op & 0x0100) {
      // Bit instructions cannot work on an address register, which leaves mode 1 free for MOVEP.
      if (((op >> 3) & 7) == 1) return &Call<&M68kCore::OpMovep>;
      // Type 0 is BTST, which only reads its operand and so accepts pc-relative and immediate
      // ones; the types that write back need an alterable one.
      return If(Accepts(op, type == 0 ? kData : kDataAlterable), &Call<&M68kCore::OpBitReg>);
    }
    switch ((op >> 9) & 7) {
      // BTST with an immediate bit number takes pc-relative operands but no immediate one.
      case 4: return If(Accepts(op, type == 0 ? kData & ~kImm : kDataAlterable), &Call<&M68kCore::OpBitImm>);
      case 7: return If(m010_ && type != 3 && Accepts(op, kMemoryAlterable), &Call<&M68kCore::OpMoves>);
      default: return If(type != 3 && Accepts(op, kDataAlterable), &Call<&M68kCore::OpImmediate>);
    }
  }

  static Handler Move(uint16_t op) {
    const int size = (op >> 12) == 1 ? 1 : 2;  // only a byte source bars An
    // MOVE stores its destination with register and mode in reverse order, so they are swapped
    // into the usual layout for Accepts. For 0x2080 the mode is 2 and the register 0, giving 0x10,
    // which is (A0).
    const uint16_t dest = static_cast<uint16_t>(((op >> 9) & 7) | ((op >> 3) & 0x38));
    if (!Accepts(op, size == 1 ? kData : kAll)) return kIllegal;
    // Must come before the general test, which excludes An as a destination. No byte form exists.
    if (((op >> 6) & 7) == 1) return If(size != 1, &Call<&M68kCore::OpMovea>);
    return If(Accepts(dest, kDataAlterable), &Call<&M68kCore::OpMove>);
  }

  Handler Line4(uint16_t op) const {
    const int type = (op >> 6) & 3;
    const int mode = (op >> 3) & 7;
    if (op & 0x0100) {
      if (type == 3) return If(Accepts(op, kControl), &Call<&M68kCore::OpLea>);
      if (type == 2) return If(Accepts(op, kData), &Call<&M68kCore::OpChk>);
      return kIllegal;
    }
    // Type 3 is not an operand size, so groups 0 to 3 use it for the moves to and from SR and CCR.
    switch ((op >> 9) & 7) {
      case 0:
        return type == 3 ? If(Accepts(op, kDataAlterable), &Call<&M68kCore::OpMoveFromSr>)
                         : If(Accepts(op, kDataAlterable), &Call<&M68kCore::OpNegx>);
      case 1:
        return type == 3 ? If(m010_ && Accepts(op, kDataAlterable), &Call<&M68kCore::OpMoveFromCcr>)
                         : If(Accepts(op, kDataAlterable), &Call<&M68kCore::OpClr>);
      case 2:
        return type == 3 ? If(Accepts(op, kData), &Call<&M68kCore::OpMoveToCcr>)
                         : If(Accepts(op, kDataAlterable), &Call<&M68kCore::OpNeg>);
      case 3:
        return type == 3 ? If(Accepts(op, kData), &Call<&M68kCore::OpMoveToSr>)
                         : If(Accepts(op, kDataAlterable), &Call<&M68kCore::OpNot>);
      case 4:
        if (type == 0) return If(Accepts(op, kDataAlterable), &Call<&M68kCore::OpNbcd>);
        if (type == 1) {
          if (mode == 0) return &Call<&M68kCore::OpSwap>;
          return If(Accepts(op, kControl), &Call<&M68kCore::OpPea>);  // BKPT (mode 1) is illegal here too
        }
        // Types 2 and 3 arrive here, the word and long forms. Register mode 0 means EXT, as MOVEM
        // needs memory.
        if (mode == 0) return &Call<&M68kCore::OpExt>;
        // Storing allows predecrement and loading allows postincrement, matching a push and a pop;
        // loading also takes pc-relative sources, which storing cannot.
        return If(Accepts(op, kControlAlterable | kPreDec), &Call<&M68kCore::OpMovemToMem>);
      case 5:
        // Has the pattern of TAS on an immediate. The mode test would refuse it as well, but here
        // the encoding is named outright.
        if (op == 0x4AFC) return kIllegal;
        return type == 3 ? If(Accepts(op, kDataAlterable), &Call<&M68kCore::OpTas>)
                         : If(Accepts(op, kDataAlterable), &Call<&M68kCore::OpTst>);
      case 6:
        return If(type >= 2 && Accepts(op, kControl | kPostInc), &Call<&M68kCore::OpMovemToReg>);
      default:
        if (type == 2) return If(Accepts(op, kControl), &Call<&M68kCore::OpJsr>);
        if (type == 3) return If(Accepts(op, kControl), &Call<&M68kCore::OpJmp>);
        if (type == 0) return kIllegal;
        return Line4E(op);
    }
  }

  // Covers 0x4E40 to 0x4E7F. Bits 3 to 5 settle the instructions that carry a register or trap
  // number; the rest have no operand field and are matched as whole words.
  Handler Line4E(uint16_t op) const {
    switch ((op >> 3) & 7) {
      case 0: case 1: return &Call<&M68kCore::OpTrap>;
      case 2: return &Call<&M68kCore::OpLink>;
      case 3: return &Call<&M68kCore::OpUnlk>;
      case 4: case 5: return &Call<&M68kCore::OpMoveUsp>;
      default: break;
    }
    switch (op) {
      case 0x4E70: return &Call<&M68kCore::OpReset>;
      case 0x4E71: return &Call<&M68kCore::OpNop>;
      case 0x4E72: return &Call<&M68kCore::OpStop>;
      case 0x4E73: return &Call<&M68kCore::OpRte>;
      case 0x4E74: return If(m010_, &Call<&M68kCore::OpRtd>);
      case 0x4E75: return &Call<&M68kCore::OpRts>;
      case 0x4E76: return &Call<&M68kCore::OpTrapv>;
      case 0x4E77: return &Call<&M68kCore::OpRtr>;
      case 0x4E7A: case 0x4E7B: return If(m010_, &Call<&M68kCore::OpMovec>);
      default: return kIllegal;
    }
  }

  static Handler Line5(uint16_t op) {
    if (((op >> 6) & 3) == 3) {
      // Scc cannot write to an address register, so that mode holds DBcc.
      if (((op >> 3) & 7) == 1) return &Call<&M68kCore::OpDbcc>;
      return If(Accepts(op, kDataAlterable), &Call<&M68kCore::OpScc>);
    }
    // ADDQ and SUBQ do reach address registers, though not with byte size.
    return If(Accepts(op, SizeField(op) == 1 ? kDataAlterable : kAlterable), &Call<&M68kCore::OpAddqSubq>);
  }

  // OR, DIVU, DIVS, SBCD (line 8) and AND, MULU, MULS, ABCD, EXG (line C).
  static Handler Line8C(uint16_t op) {
    const bool isAnd = (op >> 12) == 0xC;
    const int opmode = (op >> 6) & 7;
    if (opmode == 3) return If(Accepts(op, kData), isAnd ? &Call<&M68kCore::OpMulu> : &Call<&M68kCore::OpDivu>);
    if (opmode == 7) return If(Accepts(op, kData), isAnd ? &Call<&M68kCore::OpMuls> : &Call<&M68kCore::OpDivs>);
    // Opmode 4 with mode 0 or 1 is the BCD pair. Those are register modes, which the memory form
    // at the end refuses, so the two do not overlap.
    if ((op & 0x01F0) == 0x0100) return &Call<&M68kCore::OpAbcdSbcd>;
    // The three patterns exchange two data registers, two address registers, and one of each.
    if (isAnd && ((op & 0x01F8) == 0x0140 || (op & 0x01F8) == 0x0148 || (op & 0x01F8) == 0x0188)) {
      return &Call<&M68kCore::OpExg>;
    }
    if (opmode < 3) return If(Accepts(op, kData), &Call<&M68kCore::OpLogicToReg>);
    return If(Accepts(op, kMemoryAlterable), &Call<&M68kCore::OpLogicToEa>);
  }

  // SUB, SUBA, SUBX (line 9) and ADD, ADDA, ADDX (line D).
  static Handler AddSub(uint16_t op) {
    const int opmode = (op >> 6) & 7;
    // Has to precede the ADDX test, because opmode 7 with a register source also matches that mask
    // and would be taken for ADDX.
    if (opmode == 3 || opmode == 7) return If(Accepts(op, kAll), &Call<&M68kCore::OpArithA>);
    if ((op & 0x0130) == 0x0100) return &Call<&M68kCore::OpAddxSubx>;
    if (opmode < 3) return If(Accepts(op, opmode == 0 ? kData : kAll), &Call<&M68kCore::OpArithToReg>);
    return If(Accepts(op, kMemoryAlterable), &Call<&M68kCore::OpArithToEa>);
  }

  static Handler LineB(uint16_t op) {
    const int opmode = (op >> 6) & 7;
    if (opmode == 3 || opmode == 7) return If(Accepts(op, kAll), &Call<&M68kCore::OpArithA>);
    if (opmode < 3) return If(Accepts(op, opmode == 0 ? kData : kAll), &Call<&M68kCore::OpArithToReg>);
    // Opmodes 4 to 6 belong to EOR, except that mode 1 is CMPM. Unlike AND and OR, EOR may write
    // to a data register in this form.
    if (((op >> 3) & 7) == 1) return &Call<&M68kCore::OpCmpm>;
    return If(Accepts(op, kDataAlterable), &Call<&M68kCore::OpEor>);
  }

  static Handler LineE(uint16_t op) {
    // Size 3 marks the shifts of a memory operand; the other sizes shift a data register.
    if (((op >> 6) & 3) == 3) {
      // Bit 11 set is the 68020's bit-field group.
      return If(!(op & 0x0800) && Accepts(op, kMemoryAlterable), &Call<&M68kCore::OpShiftMem>);
    }
    return &Call<&M68kCore::OpShiftReg>;
  }

  // Set for the 68010. It admits MOVES, MOVE from CCR, RTD and MOVEC, which are illegal on the
  // 68000.
  bool m010_;
};

// Every 16-bit value gets a handler, so Step can index with a raw opcode and needs no range or
// null check.
std::unique_ptr<std::array<Handler, 65536>> Build(bool m010) {
  auto table = std::make_unique<std::array<Handler, 65536>>();
  const Decoder decoder(m010);
  // The counter is wider than 16 bits because a uint16_t would wrap to 0 and the loop would not
  // end.
  for (uint32_t op = 0; op < 65536; ++op) (*table)[op] = decoder.Decode(static_cast<uint16_t>(op));
  return table;
}

}  // namespace

// The first call builds both tables, whichever model asks, and C++ makes that initialisation of
// local statics thread-safe. The pointer stays valid for the life of the program, as the cores
// require. Any model other than M68010 gets the 68000 table.
const Handler* DecodeTable(CpuModel model) {
  static const auto t68000 = Build(false);
  static const auto t68010 = Build(true);
  return (model == CpuModel::M68010 ? t68010 : t68000)->data();
}

}  // namespace vadra::sim
