#pragma once
// The interpreter's machine state and its instruction handlers. Private to
// the library; Cpu (cpu.h) is the face others use.
#include <cstdint>
#include <string>

#include "vadra/m68k/bus.h"
#include "vadra/m68k/cpu.h"

namespace vadra::sim {

// Raised by an access the model does not carry out: a word or long access
// at an odd address. Step turns it into CpuStatus::Fault.
struct AddressFault {
  uint32_t address;
  uint8_t size;
  bool write;
  bool fetch;
};

enum : int {
  kVecIllegal = 4,
  kVecZeroDivide = 5,
  kVecChk = 6,
  kVecTrapv = 7,
  kVecPrivilege = 8,
  kVecTrace = 9,
  kVecLineA = 10,
  kVecLineF = 11,
  kVecFormatError = 14,
  kVecAutovectorBase = 24,
  kVecTrapBase = 32,
};

inline constexpr uint16_t kSrT = 0x8000;
inline constexpr uint16_t kSrS = 0x2000;
inline constexpr uint16_t kSrValid = 0xA71F;  // T, S, I2..I0, X N Z V C
inline constexpr uint16_t kFlagX = 0x10, kFlagN = 0x08, kFlagZ = 0x04, kFlagV = 0x02, kFlagC = 0x01;

inline constexpr uint32_t SizeMask(int size) {
  return size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}
inline constexpr uint32_t SignBit(int size) {
  return size == 1 ? 0x80u : size == 2 ? 0x8000u : 0x80000000u;
}
inline constexpr uint32_t SignExtend(uint32_t v, int size) {
  return size == 1   ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)))
         : size == 2 ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)))
                     : v;
}
// d8(An,Xn) or d8(PC,Xn) in the low six bits.
inline constexpr bool IndexMode(uint16_t op) { return (op & 0x38) == 0x30 || (op & 0x3F) == 0x3B; }
// The usual two-bit size field: 00 byte, 01 word, 10 long.
inline constexpr int SizeField(uint16_t op) { return 1 << ((op >> 6) & 3); }

// An operand located once and then read and/or written.
struct Ea {
  enum Kind : uint8_t { DataReg, AddrReg, Memory, Immediate };
  Kind kind;
  uint8_t reg;
  uint32_t value;  // the address (Memory) or the operand itself (Immediate)
};

class M68kCore;
using Handler = void (*)(M68kCore&, uint16_t);

class M68kCore {
 public:
  M68kCore(Bus& bus, CpuModel model);

  Bus& bus;
  const CpuModel model;
  const bool is010;
  const Handler* table;

  uint32_t d[8]{};
  uint32_t a[8]{};           // a[7]: the stack pointer of the current mode
  uint32_t otherSp = 0;      // the stack pointer of the other mode
  uint16_t sr = 0x2700;
  uint32_t pc = 0;           // next word to fetch
  uint32_t vbr = 0;
  uint8_t sfc = 0, dfc = 0;

  uint32_t instrPc = 0;      // address of the instruction being executed
  int lastVector = -1;       // exception taken by the current instruction
  int irqLevel = 0;
  bool nmiPending = false;
  bool tracePending = false;  // the last instruction ran traced; its trace exception is next
  CpuStatus status = CpuStatus::Running;
  std::string faultReason;
  uint64_t cycles = 0;
  uint64_t instructions = 0;

  int Step();
  void Reset();

  // Bus cycles. 4 clocks per word cycle; addresses wrap at 24 bits.
  uint8_t Read8(uint32_t address) {
    cycles += 4;
    return bus.Read8(address & kAddressMask);
  }
  uint16_t Read16(uint32_t address) {
    if (address & 1) throw AddressFault{address, 2, false, false};
    cycles += 4;
    return bus.Read16(address & kAddressMask);
  }
  uint32_t Read32(uint32_t address) {
    if (address & 1) throw AddressFault{address, 4, false, false};
    cycles += 8;
    return bus.Read32(address & kAddressMask);
  }
  void Write8(uint32_t address, uint32_t value) {
    cycles += 4;
    bus.Write8(address & kAddressMask, static_cast<uint8_t>(value));
  }
  void Write16(uint32_t address, uint32_t value) {
    if (address & 1) throw AddressFault{address, 2, true, false};
    cycles += 4;
    bus.Write16(address & kAddressMask, static_cast<uint16_t>(value));
  }
  void Write32(uint32_t address, uint32_t value) {
    if (address & 1) throw AddressFault{address, 4, true, false};
    cycles += 8;
    bus.Write32(address & kAddressMask, value);
  }
  uint32_t ReadSized(uint32_t address, int size) {
    return size == 1 ? Read8(address) : size == 2 ? Read16(address) : Read32(address);
  }
  void WriteSized(uint32_t address, int size, uint32_t value) {
    if (size == 1) Write8(address, value);
    else if (size == 2) Write16(address, value);
    else Write32(address, value);
  }
  uint16_t Fetch16() {
    if (pc & 1) throw AddressFault{pc, 2, false, true};
    cycles += 4;
    uint16_t w = bus.Read16(pc & kAddressMask);
    pc += 2;
    return w;
  }
  uint32_t Fetch32() {
    uint32_t high = Fetch16();
    return (high << 16) | Fetch16();
  }

  void Push16(uint32_t v) { a[7] -= 2; Write16(a[7], v); }
  void Push32(uint32_t v) { a[7] -= 4; Write32(a[7], v); }
  uint16_t Pop16() { uint16_t v = Read16(a[7]); a[7] += 2; return v; }
  uint32_t Pop32() { uint32_t v = Read32(a[7]); a[7] += 4; return v; }

  // Flags.
  bool Supervisor() const { return sr & kSrS; }
  bool FlagX() const { return sr & kFlagX; }
  bool FlagZ() const { return sr & kFlagZ; }
  bool FlagV() const { return sr & kFlagV; }
  void SetCcr(uint32_t ccr) { sr = static_cast<uint16_t>((sr & 0xFF00) | (ccr & 0x1F)); }
  static uint32_t NZ(uint32_t r, int size) {
    return ((r & SignBit(size)) ? kFlagN : 0) | ((r & SizeMask(size)) == 0 ? kFlagZ : 0);
  }
  // N, Z from the result, V and C cleared, X kept.
  void SetLogicFlags(uint32_t r, int size) { SetCcr((sr & kFlagX) | NZ(r, size)); }
  void SetSr(uint16_t value);  // swaps stacks when S changes
  bool Condition(int cc) const;

  // Arithmetic with the 68000's flags. `extend` adds or subtracts X and
  // leaves Z set only if it was (ADDX, SUBX, NEGX); `setX` is false for CMP.
  uint32_t Add(uint32_t s, uint32_t dv, int size, bool extend);
  uint32_t Sub(uint32_t s, uint32_t dv, int size, bool extend, bool setX = true);

  // Effective addresses.
  Ea Resolve(int mode, int reg, int size);
  Ea ResolveOp(uint16_t op, int size) { return Resolve((op >> 3) & 7, op & 7, size); }
  uint32_t Indexed(uint32_t base);
  uint32_t ReadEa(const Ea& ea, int size);
  void WriteEa(const Ea& ea, int size, uint32_t value);
  uint32_t ReadOperand(uint16_t op, int size) { return ReadEa(ResolveOp(op, size), size); }
  uint32_t ControlAddress(uint16_t op) { return ResolveOp(op, 4).value; }

  // Exception processing: stacks the frame of the model and jumps through
  // the vector. `stackedPc` is what the handler will return to.
  void Exception(int vector, uint32_t stackedPc);
  // Group 1 exceptions raised by an instruction itself stack its own address.
  void Illegal() { Exception(kVecIllegal, instrPc); }
  // True (and the privilege violation taken) when not in supervisor mode.
  bool NotSupervisor() {
    if (Supervisor()) return false;
    Exception(kVecPrivilege, instrPc);
    return true;
  }
  void TakeInterrupt(int level);

  // Handlers, by opcode group. Each gets the first word of its instruction.
  void OpIllegal(uint16_t op);
  void OpLineA(uint16_t op);
  void OpLineF(uint16_t op);
  // Group 0.
  void OpLogicCcr(uint16_t op);
  void OpLogicSr(uint16_t op);
  void OpImmediate(uint16_t op);
  void OpBitImm(uint16_t op);
  void OpBitReg(uint16_t op);
  void OpMovep(uint16_t op);
  void OpMoves(uint16_t op);
  // Moves.
  void OpMove(uint16_t op);
  void OpMovea(uint16_t op);
  void OpMoveq(uint16_t op);
  void OpMovemToMem(uint16_t op);
  void OpMovemToReg(uint16_t op);
  void OpLea(uint16_t op);
  void OpPea(uint16_t op);
  void OpExg(uint16_t op);
  void OpSwap(uint16_t op);
  void OpExt(uint16_t op);
  void OpClr(uint16_t op);
  void OpScc(uint16_t op);
  void OpTas(uint16_t op);
  // Group 4 one-operand arithmetic and tests.
  void OpNegx(uint16_t op);
  void OpNeg(uint16_t op);
  void OpNot(uint16_t op);
  void OpTst(uint16_t op);
  void OpNbcd(uint16_t op);
  void OpChk(uint16_t op);
  // Status register and system control.
  void OpMoveFromSr(uint16_t op);
  void OpMoveFromCcr(uint16_t op);
  void OpMoveToCcr(uint16_t op);
  void OpMoveToSr(uint16_t op);
  void OpMoveUsp(uint16_t op);
  void OpMovec(uint16_t op);
  void OpTrap(uint16_t op);
  void OpTrapv(uint16_t op);
  void OpReset(uint16_t op);
  void OpNop(uint16_t op);
  void OpStop(uint16_t op);
  void OpRte(uint16_t op);
  // Flow.
  void OpLink(uint16_t op);
  void OpUnlk(uint16_t op);
  void OpRtd(uint16_t op);
  void OpRts(uint16_t op);
  void OpRtr(uint16_t op);
  void OpJsr(uint16_t op);
  void OpJmp(uint16_t op);
  void OpBcc(uint16_t op);
  void OpBsr(uint16_t op);
  void OpDbcc(uint16_t op);
  // Two-operand arithmetic and logic.
  void OpArithToReg(uint16_t op);   // ADD, SUB, CMP <ea>,Dn
  void OpArithToEa(uint16_t op);    // ADD, SUB Dn,<ea>
  void OpArithA(uint16_t op);       // ADDA, SUBA, CMPA
  void OpAddqSubq(uint16_t op);
  void OpAddxSubx(uint16_t op);
  void OpCmpm(uint16_t op);
  void OpLogicToReg(uint16_t op);   // AND, OR <ea>,Dn
  void OpLogicToEa(uint16_t op);    // AND, OR Dn,<ea>
  void OpEor(uint16_t op);
  void OpMulu(uint16_t op);
  void OpMuls(uint16_t op);
  void OpDivu(uint16_t op);
  void OpDivs(uint16_t op);
  void OpAbcdSbcd(uint16_t op);
  // Shifts and rotates.
  void OpShiftReg(uint16_t op);
  void OpShiftMem(uint16_t op);

  // BCD arithmetic shared by ABCD, SBCD and NBCD.
  uint32_t Abcd(uint32_t s, uint32_t dv);
  uint32_t Sbcd(uint32_t s, uint32_t dv);
  uint32_t Shift(int type, bool left, uint32_t v, int count, int size);
};

// The decode tables, built once: one Handler per opcode word.
const Handler* DecodeTable(CpuModel model);

}  // namespace vadra::sim
