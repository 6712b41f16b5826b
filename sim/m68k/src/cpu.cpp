/*
 * Emulates a 68000 or 68010 one step at a time, with traces, interrupts, instructions and faults
 * all passing through M68kCore::Step. Step fetches an opcode word and calls the handler the decode
 * table holds for it; the handler turns its operand into an Ea with Resolve, reads and writes
 * through that Ea, and leaves its flags in sr. An odd address throws AddressFault, which unwinds
 * to Step and becomes the Fault status. The Cpu methods form a thin outer layer over one core, and
 * Run repeats Step against the core's own cycle counter.
 */
#include "vadra/m68k/cpu.h"

#include <cstdio>

#include "core.h"

namespace vadra::sim {

// The table is static storage owned by DecodeTable, so cores of one model share it and none frees
// it.
M68kCore::M68kCore(Bus& b, CpuModel m)
    : bus(b), model(m), is010(m == CpuModel::M68010), table(DecodeTable(m)) {}

void M68kCore::Reset() {
  status = CpuStatus::Running;
  faultReason.clear();
  vbr = 0;
  nmiPending = false;
  tracePending = false;
  // Written directly instead of through SetSr, so a[7] and otherSp are not exchanged; a[7] is
  // loaded from address 0 next, while otherSp and the data registers keep their old values.
  sr = 0x2700;
  try {
    a[7] = Read32(0);
    pc = Read32(4);
  } catch (const AddressFault&) {
    // The vectors are at even addresses; cannot happen.
  }
  cycles += 40 - 16;  // the reset sequence, beyond its four vector reads
}

// Keeps the rule that a[7] is the stack pointer of the current mode and otherSp that of the other
// one. The two trade places only when S changes, so code that alters S without this call must swap
// them itself.
void M68kCore::SetSr(uint16_t value) {
  value &= kSrValid;
  if ((value ^ sr) & kSrS) {
    uint32_t t = a[7];
    a[7] = otherSp;
    otherSp = t;
  }
  sr = value;
}

bool M68kCore::Condition(int cc) const {
  const bool c = sr & kFlagC, v = sr & kFlagV, z = sr & kFlagZ, n = sr & kFlagN;
  switch (cc & 15) {
    case 0: return true;
    case 1: return false;
    case 2: return !c && !z;
    case 3: return c || z;
    case 4: return !c;
    case 5: return c;
    case 6: return !z;
    case 7: return z;
    case 8: return !v;
    case 9: return v;
    case 10: return !n;
    case 11: return n;
    // N equal to V means signed greater or equal even after overflow: the byte compare 0x7F minus
    // 0xFF (127 against -1) gives 0x80 with N and V both set, so the condition holds.
    case 12: return n == v;
    case 13: return n != v;
    case 14: return !z && n == v;
    default: return z || n != v;
  }
}

uint32_t M68kCore::Add(uint32_t s, uint32_t dv, int size, bool extend) {
  const uint32_t mask = SizeMask(size), sign = SignBit(size);
  // The 64-bit sum keeps the carry out of a long addition, which a 32-bit sum would lose.
  const uint64_t wide = uint64_t{s & mask} + (dv & mask) + (extend && FlagX() ? 1 : 0);
  const uint32_t r = static_cast<uint32_t>(wide) & mask;
  uint32_t ccr = (wide > mask ? kFlagC | kFlagX : 0) | ((s ^ r) & (dv ^ r) & sign ? kFlagV : 0) |
                 (r & sign ? kFlagN : 0);
  // With extend, a zero result leaves Z as it was and a nonzero one clears it, so after a chain of
  // ADDX Z tells whether the whole multiword result is zero.
  if (r == 0 && (!extend || FlagZ())) ccr |= kFlagZ;
  SetCcr(ccr);
  return r;
}

// Computes dv minus s, the destination being the second argument. With setX false, as compares use
// it, X keeps its old value while the other flags are set.
uint32_t M68kCore::Sub(uint32_t s, uint32_t dv, int size, bool extend, bool setX) {
  const uint32_t mask = SizeMask(size), sign = SignBit(size);
  // In 64 bits, 0xFFFFFFFF plus X is 0x100000000 and still counts as a borrow; in 32 bits it would
  // wrap to 0.
  const uint64_t take = uint64_t{s & mask} + (extend && FlagX() ? 1 : 0);
  const uint32_t r = static_cast<uint32_t>((dv & mask) - take) & mask;
  uint32_t ccr = (take > (dv & mask) ? kFlagC | kFlagX : 0) | ((s ^ dv) & (r ^ dv) & sign ? kFlagV : 0) |
                 (r & sign ? kFlagN : 0);
  if (r == 0 && (!extend || FlagZ())) ccr |= kFlagZ;
  if (!setX) ccr = (ccr & ~kFlagX) | (sr & kFlagX);
  SetCcr(ccr);
  return r;
}

// The caller passes base before the extension word is fetched, so a pc base is the address of that
// word. For 0x10FE the index is the low word of D1, sign-extended, and the displacement is -2.
uint32_t M68kCore::Indexed(uint32_t base) {
  const uint16_t ext = Fetch16();
  uint32_t index = (ext & 0x8000) ? a[(ext >> 12) & 7] : d[(ext >> 12) & 7];
  if (!(ext & 0x0800)) index = SignExtend(index, 2);
  cycles += 2;
  return base + SignExtend(ext, 1) + index;
}

// Resolving has side effects: it steps address registers and fetches extension words. Call it once
// per operand, in instruction order, and reuse the Ea for both the read and the write. The decoder
// has to reject bad modes beforehand, since register values above 4 in mode 7 would end up as
// immediates here.
Ea M68kCore::Resolve(int mode, int reg, int size) {
  switch (mode) {
    case 0: return {Ea::DataReg, static_cast<uint8_t>(reg), 0};
    case 1: return {Ea::AddrReg, static_cast<uint8_t>(reg), 0};
    case 2: return {Ea::Memory, 0, a[reg]};
    case 3: {
      const uint32_t address = a[reg];
      a[reg] += (reg == 7 && size == 1) ? 2 : size;  // the stack pointer stays even
      return {Ea::Memory, 0, address};
    }
    case 4:
      a[reg] -= (reg == 7 && size == 1) ? 2 : size;
      cycles += 2;
      return {Ea::Memory, 0, a[reg]};
    case 5: {
      const uint32_t base = a[reg];
      return {Ea::Memory, 0, base + SignExtend(Fetch16(), 2)};
    }
    case 6: return {Ea::Memory, 0, Indexed(a[reg])};
    default: break;
  }
  switch (reg) {
    case 0: return {Ea::Memory, 0, SignExtend(Fetch16(), 2)};
    case 1: return {Ea::Memory, 0, Fetch32()};
    case 2: {
      // Saved first because C++ does not fix the order in which the operands of + are evaluated,
      // and the fetch moves pc.
      const uint32_t base = pc;
      return {Ea::Memory, 0, base + SignExtend(Fetch16(), 2)};
    }
    case 3: return {Ea::Memory, 0, Indexed(pc)};
    default:
      if (size == 4) return {Ea::Immediate, 0, Fetch32()};
      // A byte immediate still occupies a whole word, of which the low byte counts.
      return {Ea::Immediate, 0, static_cast<uint32_t>(Fetch16()) & SizeMask(size)};
  }
}

uint32_t M68kCore::ReadEa(const Ea& ea, int size) {
  switch (ea.kind) {
    case Ea::DataReg: return d[ea.reg] & SizeMask(size);
    case Ea::AddrReg: return a[ea.reg] & SizeMask(size);
    case Ea::Memory: return ReadSized(ea.value, size);
    default: return ea.value;
  }
}

// A data register keeps the bits above the operand size: byte 0x12 into 0xAABBCCDD gives
// 0xAABBCC12. An address register takes the value whole, so the caller must have extended it to 32
// bits.
void M68kCore::WriteEa(const Ea& ea, int size, uint32_t value) {
  const uint32_t mask = SizeMask(size);
  switch (ea.kind) {
    case Ea::DataReg: d[ea.reg] = (d[ea.reg] & ~mask) | (value & mask); break;
    case Ea::AddrReg: a[ea.reg] = value; break;
    case Ea::Memory: WriteSized(ea.value, size, value); break;
    default: break;  // not reached: immediates are never destinations
  }
}

void M68kCore::Exception(int vector, uint32_t stackedPc) {
  // The old sr is saved before SetSr switches to the supervisor stack, so the frame lands there
  // but records the interrupted mode.
  const uint16_t old = sr;
  SetSr(static_cast<uint16_t>((sr | kSrS) & ~kSrT));
  if (is010) Push16((vector * 4) & 0x0FFF);  // format 0, vector offset
  Push32(stackedPc);
  Push16(old);
  pc = Read32(vbr + static_cast<uint32_t>(vector) * 4);
  cycles += 10;  // internal work; the stacking, vector fetch and refill are bus cycles
  lastVector = vector;
  // Also ends a STOP, since taking any exception makes the core run again.
  status = CpuStatus::Running;
}

void M68kCore::TakeInterrupt(int level) {
  int vector = bus.AcknowledgeInterrupt(level);
  if (vector == Bus::kAutovector) vector = kVecAutovectorBase + level;
  if (vector < 0 || vector > 255) vector = Bus::kSpurious;
  cycles += 4;  // the acknowledge cycle
  Exception(vector, pc);
  // The mask is raised only after stacking, so the frame holds the old mask for RTE to restore.
  // Level 5 taken with sr 0x2300 leaves 0x2500.
  sr = static_cast<uint16_t>((sr & ~0x0700) | (level << 8));
}

// Handles one event per call and returns the cycles it took, or 0 once faulted. The order is
// pending trace, interrupt, stopped idle, then an instruction.
int M68kCore::Step() {
  if (status == CpuStatus::Fault) return 0;
  const uint64_t start = cycles;
  try {
    if (tracePending) {
      // Trace processing follows the traced instruction before anything else.
      tracePending = false;
      Exception(kVecTrace, pc);
      return static_cast<int>(cycles - start);
    }
    const int mask = (sr >> 8) & 7;
    // Level 7 cannot exceed a mask of 7, so it gets through by the nmiPending latch.
    if (nmiPending || irqLevel > mask) {
      nmiPending = false;
      TakeInterrupt(irqLevel);
      return static_cast<int>(cycles - start);
    }
    if (status == CpuStatus::Stopped) {
      cycles += 4;
      return 4;
    }
    // Trace follows the T bit as the instruction began; an instruction that
    // was refused (illegal, privileged, line A/F, bad RTE frame) is not traced.
    const bool trace = sr & kSrT;
    instrPc = pc;
    // Cleared so that the trace test below sees only an exception raised by this instruction. One
    // that traps in its normal course, such as a zero divide, is still traced, and the trace frame
    // then holds the address of its handler.
    lastVector = -1;
    const uint16_t op = Fetch16();
    table[op](*this, op);
    ++instructions;
    if (trace && lastVector != kVecIllegal && lastVector != kVecPrivilege && lastVector != kVecLineA &&
        lastVector != kVecLineF && lastVector != kVecFormatError) {
      tracePending = true;
    }
  } catch (const AddressFault& f) {
    // Nothing is rolled back: registers the instruction changed before the throw keep their new
    // values.
    status = CpuStatus::Fault;
    char text[160];
    std::snprintf(text, sizeof text, "address error: %s %s at odd address 0x%06X, instruction at 0x%06X",
                  f.size == 4 ? "long" : "word", f.fetch ? "fetch" : f.write ? "write" : "read",
                  static_cast<unsigned>(f.address & kAddressMask), static_cast<unsigned>(instrPc & kAddressMask));
    faultReason = text;
  }
  return static_cast<int>(cycles - start);
}

// The face.

Cpu::Cpu(Bus& bus, CpuModel model) : core_(std::make_unique<M68kCore>(bus, model)) {}
// Defined here, where M68kCore is a complete type, as unique_ptr needs in order to delete it.
Cpu::~Cpu() = default;

void Cpu::Reset() { core_->Reset(); }
int Cpu::Step() { return core_->Step(); }

// Returns the cycles really used. Instructions are not split, so the last one may overshoot the
// request, and a fault may end the run short of it.
uint64_t Cpu::Run(uint64_t cycles) {
  M68kCore& c = *core_;
  const uint64_t start = c.cycles, end = start + cycles;
  while (c.cycles < end && c.status != CpuStatus::Fault) {
    if (c.status == CpuStatus::Stopped && !c.nmiPending && !c.tracePending &&
        c.irqLevel <= ((c.sr >> 8) & 7)) {
      c.cycles = end;  // nothing can wake it before the caller changes the lines
      break;
    }
    c.Step();
  }
  return c.cycles - start;
}

// Clamps to 0 to 7. Holding level 7 does not latch again, and dropping below 7 withdraws a latch
// not yet taken.
void Cpu::SetInterruptLevel(int level) {
  level = level < 0 ? 0 : level > 7 ? 7 : level;
  if (level == 7 && core_->irqLevel < 7) core_->nmiPending = true;  // level 7 is edge-triggered
  if (level < 7) core_->nmiPending = false;
  core_->irqLevel = level;
}
int Cpu::InterruptLevel() const { return core_->irqLevel; }

uint32_t Cpu::D(int n) const { return core_->d[n & 7]; }
void Cpu::SetD(int n, uint32_t value) { core_->d[n & 7] = value; }
uint32_t Cpu::A(int n) const { return core_->a[n & 7]; }
void Cpu::SetA(int n, uint32_t value) { core_->a[n & 7] = value; }
uint32_t Cpu::Usp() const { return core_->Supervisor() ? core_->otherSp : core_->a[7]; }
void Cpu::SetUsp(uint32_t value) { (core_->Supervisor() ? core_->otherSp : core_->a[7]) = value; }
uint32_t Cpu::Ssp() const { return core_->Supervisor() ? core_->a[7] : core_->otherSp; }
void Cpu::SetSsp(uint32_t value) { (core_->Supervisor() ? core_->a[7] : core_->otherSp) = value; }
uint16_t Cpu::Sr() const { return core_->sr; }
// May exchange the stack pointers, so set SR before A7, or use SetUsp and SetSsp, which do not
// depend on that order.
void Cpu::SetSr(uint16_t value) { core_->SetSr(value); }
uint32_t Cpu::Pc() const { return core_->pc; }
void Cpu::SetPc(uint32_t value) { core_->pc = value; }
uint32_t Cpu::Vbr() const { return core_->vbr; }
void Cpu::SetVbr(uint32_t value) {
  if (core_->is010) core_->vbr = value;  // the 68000 has its vectors at 0
}
uint8_t Cpu::Sfc() const { return core_->sfc; }
uint8_t Cpu::Dfc() const { return core_->dfc; }
CpuModel Cpu::Model() const { return core_->model; }
CpuStatus Cpu::Status() const { return core_->status; }
const std::string& Cpu::FaultReason() const { return core_->faultReason; }
// Leaves pc and the registers as they are, and also releases a core halted by STOP.
void Cpu::Resume() {
  core_->status = CpuStatus::Running;
  core_->faultReason.clear();
}
uint64_t Cpu::Cycles() const { return core_->cycles; }
uint64_t Cpu::Instructions() const { return core_->instructions; }

}  // namespace vadra::sim
