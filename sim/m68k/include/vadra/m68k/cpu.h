#pragma once
// A 68000 / 68010 interpreter.
//
// Model: the whole 68000 instruction set; as a 68010 (the default) also
// MOVEC (SFC, DFC, USP, VBR), MOVES, MOVE from CCR, RTD, the vector base
// register, 8-byte format-0 exception frames with RTE's format check, and
// MOVE from SR privileged. CpuModel::M68000 gives the plain 68000: 6-byte
// frames, vectors at 0, MOVE from SR allowed in user mode, the 68010
// additions illegal.
//
// Address errors are not modelled as an exception: an odd word or long
// access (or an odd program counter) stops the processor with
// CpuStatus::Fault and a reason, as a fault of the simulated program.
// A double fault the real part would halt on cannot arise otherwise.
//
// One Cpu is driven by one thread: Step, Run and the setters are not
// synchronised; a board calls SetInterruptLevel between Run slices.
//
// Timing is approximate: 4 clocks per word bus cycle (instruction fetches
// included) plus a per-instruction allowance for internal work (effective
// address calculation, shifts, multiply and divide, exception processing).
// It matches the 68000's documented counts for nearly every instruction;
// DIVU/DIVS take a fixed time instead of their data-dependent one. Cycles()
// is kept so devices can follow it; it is not exact to the clock.
#include <cstdint>
#include <memory>
#include <string>

#include "vadra/m68k/bus.h"

namespace vadra::sim {

enum class CpuModel : uint8_t { M68000, M68010 };

enum class CpuStatus : uint8_t {
  Running,
  Stopped,  // STOP: waits for an interrupt above the mask (or a reset)
  Fault,    // the simulated program did something not modelled (address error)
};

class M68kCore;

class Cpu {
 public:
  explicit Cpu(Bus& bus, CpuModel model = CpuModel::M68010);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  // The reset exception: SR 0x2700, VBR 0, SSP from address 0, PC from 4.
  void Reset();

  // Executes one instruction, or takes one pending interrupt, or idles one
  // bus cycle when stopped. Returns the cycles it took; 0 once faulted.
  int Step();
  // Steps until at least `cycles` more have passed or the processor faults.
  // A stopped processor with nothing to wake it spends the rest at once.
  // Returns the cycles spent.
  uint64_t Run(uint64_t cycles);

  // The level on the interrupt lines, 0 (none) to 7 (non-maskable, taken on
  // each rise to 7). Held by the caller until acknowledged or withdrawn.
  void SetInterruptLevel(int level);
  int InterruptLevel() const;

  uint32_t D(int n) const;
  void SetD(int n, uint32_t value);
  // A(7) is the stack pointer of the current mode.
  uint32_t A(int n) const;
  void SetA(int n, uint32_t value);
  uint32_t Usp() const;
  void SetUsp(uint32_t value);
  uint32_t Ssp() const;
  void SetSsp(uint32_t value);
  uint16_t Sr() const;
  // Changing S swaps the stack pointers as the processor does.
  void SetSr(uint16_t value);
  // The address of the next instruction.
  uint32_t Pc() const;
  void SetPc(uint32_t value);
  // The vector base register (68010; always 0 on the 68000, where setting it does nothing).
  uint32_t Vbr() const;
  void SetVbr(uint32_t value);
  uint8_t Sfc() const;
  uint8_t Dfc() const;

  CpuModel Model() const;
  CpuStatus Status() const;
  // Why the processor faulted ("word read at odd address 0x001235, instruction at 0x000800").
  const std::string& FaultReason() const;
  // Leaves Stopped or Fault, as a reset line or debugger would (Reset() does too).
  void Resume();

  uint64_t Cycles() const;
  uint64_t Instructions() const;

 private:
  std::unique_ptr<M68kCore> core_;
};

}  // namespace vadra::sim
