/*
 * Runs lz_decode on an interpreted CPU as if a caller had jumped to it, and reports the answer
 * together with any broken promise. Decode loads the block, seeds registers and a return address,
 * then steps until the program counter reaches kReturn, the CPU stops running or the cycle limit
 * passes. Meanwhile the RAM checks accesses against bounds set by Watch and appends to the
 * result's problem list, to which Decode then adds its register checks.
 */
#include "lz4_rig.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace vadra::lz4_test {

namespace {
constexpr uint32_t kStackAllowance = 0x100;  // what the decoder may push
constexpr uint64_t kCycleLimit = 400'000'000;
// Caps only what Note records; Decode appends its own findings regardless, so a list can grow past
// eight.
constexpr size_t kProblemLimit = 8;  // one bad copy loop would report thousands

std::string Hex(uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%06X", v);
  return s;
}
}  // namespace

// RAM that notes a write outside the output and the stack, and a read in
// the data area outside the block and the output.
class Lz4Rig::WatchedRam : public sim::Ram {
 public:
  WatchedRam() : Ram(kRamSize) {}

  // Bounds are half-open. The input ends at c.length, not at the block's size: with length 5 and
  // offset 1, reads of 0x100001 to 0x100005 pass even if more bytes were loaded, and 0x100006 is
  // reported.
  void Watch(const Call& c, std::vector<std::string>* problems) {
    inFirst_ = kInput + c.inputOffset;
    inEnd_ = inFirst_ + c.length;
    outFirst_ = kOutput + c.outputOffset;
    outEnd_ = outFirst_ + c.expected;
    problems_ = problems;
  }
  void Unwatch() { problems_ = nullptr; }

  uint8_t Read8(uint32_t a) override {
    CheckRead(a, 1);
    return Ram::Read8(a);
  }
  uint16_t Read16(uint32_t a) override {
    CheckRead(a, 2);
    return Ram::Read16(a);
  }
  uint32_t Read32(uint32_t a) override {
    CheckRead(a, 4);
    return Ram::Read32(a);
  }
  void Write8(uint32_t a, uint8_t v) override {
    CheckWrite(a, 1);
    Ram::Write8(a, v);
  }
  void Write16(uint32_t a, uint16_t v) override {
    CheckWrite(a, 2);
    Ram::Write16(a, v);
  }
  void Write32(uint32_t a, uint32_t v) override {
    CheckWrite(a, 4);
    Ram::Write32(a, v);
  }

 private:
  bool InOutput(uint32_t a, uint32_t n) const { return a >= outFirst_ && a + n <= outEnd_; }
  // Needs problems_ set; both callers return early when it is null.
  void Note(const std::string& what) {
    if (problems_->size() < kProblemLimit) problems_->push_back(what);
  }
  void CheckRead(uint32_t a, uint32_t n) {
    if (!problems_ || a + n <= kDataFirst) return;  // code and stack
    if ((a >= inFirst_ && a + n <= inEnd_) || InOutput(a, n)) return;
    Note("read of " + std::to_string(n) + " at " + Hex(a));
  }
  void CheckWrite(uint32_t a, uint32_t n) {
    if (!problems_) return;
    // The stack window is 0x7F00 to 0x7FFF, and an access must fit wholly inside one window.
    if (InOutput(a, n) || (a >= kStackTop - kStackAllowance && a + n <= kStackTop)) return;
    Note("write of " + std::to_string(n) + " at " + Hex(a));
  }

  uint32_t inFirst_ = 0, inEnd_ = 0, outFirst_ = 0, outEnd_ = 0;
  std::vector<std::string>* problems_ = nullptr;
};

// The RAM must exist before the CPU that refers to it.
Lz4Rig::Lz4Rig(const std::vector<uint8_t>& decoder) : ram_(std::make_unique<WatchedRam>()) {
  ram_->Load(kCode, decoder);
  ram_->LoadWords(kReturn, {0x60FE});
  cpu_ = std::make_unique<sim::Cpu>(*ram_);
}

Lz4Rig::~Lz4Rig() = default;

Result Lz4Rig::Decode(const Call& c, bool carryBefore) {
  Result r;
  const uint32_t in = kInput + c.inputOffset, out = kOutput + c.outputOffset;
  ram_->Load(in, c.block);
  // Something other than the answer where the answer goes, zeros included.
  ram_->Load(out, std::vector<uint8_t>(c.expected, 0xA5));
  // Stands in for the push of a jsr: the routine's return pops this, leaving a7 at kStackTop, as
  // checked below.
  ram_->Write32(kStackTop - 4, kReturn);

  sim::Cpu& cpu = *cpu_;
  cpu.Resume();
  // Supervisor, interrupts unmasked as the stage runs it; every register the
  // routine does not name as used holds a value to find again.
  const uint16_t sr = carryBefore ? 0x2001 : 0x2000;
  cpu.SetSr(sr);
  cpu.SetA(7, kStackTop - 4);
  for (int n = 0; n < 8; ++n) cpu.SetD(n, 0xD0D0D000u + uint32_t(n));
  for (int n = 0; n < 7; ++n) cpu.SetA(n, 0xA0A0A000u + uint32_t(n));
  // Must follow the fill loops, which would overwrite these four arguments.
  cpu.SetD(0, c.length);
  cpu.SetD(1, c.expected);
  cpu.SetA(0, in);
  cpu.SetA(1, out);
  cpu.SetPc(kCode);

  ram_->Watch(c, &r.problems);
  const uint64_t start = cpu.Cycles();
  while (cpu.Pc() != kReturn && cpu.Status() == sim::CpuStatus::Running && cpu.Cycles() - start < kCycleLimit)
    cpu.Step();
  r.cycles = cpu.Cycles() - start;
  ram_->Unwatch();

  if (cpu.Status() != sim::CpuStatus::Running) r.problems.push_back("fault: " + cpu.FaultReason());
  if (cpu.Pc() != kReturn) r.problems.push_back("did not return within the cycle limit");
  // Compares only the system byte, since condition codes may change.
  if ((cpu.Sr() & 0xFF00) != (sr & 0xFF00)) r.problems.push_back("SR changed to " + Hex(cpu.Sr()));
  if (cpu.A(7) != kStackTop) r.problems.push_back("stack pointer left at " + Hex(cpu.A(7)));
  if (cpu.D(1) != c.expected) r.problems.push_back("d1 changed");
  if (cpu.A(1) != out) r.problems.push_back("a1 changed");
  // The registers not compared here or above, such as d2 and a2, may come back changed.
  for (int n : {6, 7})
    if (cpu.D(n) != 0xD0D0D000u + uint32_t(n)) r.problems.push_back("d" + std::to_string(n) + " changed");
  for (int n : {4, 5, 6})
    if (cpu.A(n) != 0xA0A0A000u + uint32_t(n)) r.problems.push_back("a" + std::to_string(n) + " changed");

  r.carry = cpu.Sr() & 1;
  // Taken from the raw array, and filled even when the block was refused.
  const uint8_t* ram = ram_->Data();
  r.output.assign(ram + out, ram + out + c.expected);
  return r;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty vector, not an error.
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace vadra::lz4_test
