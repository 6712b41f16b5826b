#include "inflate_rig.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace vadra::inflate_test {

namespace {
constexpr uint32_t kRamSize = 0x500000;
constexpr uint32_t kStackAllowance = 0x100;  // what the decoder may push
constexpr uint64_t kCycleLimit = 100'000'000;
constexpr size_t kProblemLimit = 8;

std::string Hex(uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%06X", v);
  return s;
}
}  // namespace

// RAM that notes a write outside the output, the tables and the stack, and
// a read in the data area outside the stream, the output, the tables and
// the flash below the call's address.
class InflateRig::WatchedRam : public sim::Ram {
 public:
  WatchedRam() : Ram(kRamSize) {}

  void Watch(const Call& c, std::vector<std::string>* problems) {
    inFirst_ = kInput + c.inputOffset;
    inEnd_ = inFirst_ + c.length;
    outEnd_ = kOutput + c.count;
    flashEnd_ = c.address;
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
  static bool In(uint32_t a, uint32_t n, uint32_t first, uint32_t end) { return a >= first && a + n <= end; }
  void Note(const std::string& what) {
    if (problems_->size() < kProblemLimit) problems_->push_back(what);
  }
  bool Ours(uint32_t a, uint32_t n) const {
    return In(a, n, kOutput, outEnd_) || In(a, n, kTables, kTablesEnd) ||
           In(a, n, kStackTop - kStackAllowance, kStackTop);
  }
  void CheckRead(uint32_t a, uint32_t n) {
    if (!problems_ || a + n <= kCode + 0x1000) return;  // code
    if (Ours(a, n) || In(a, n, inFirst_, inEnd_) || In(a, n, kFlash, flashEnd_)) return;
    Note("read of " + std::to_string(n) + " at " + Hex(a));
  }
  void CheckWrite(uint32_t a, uint32_t n) {
    if (!problems_ || Ours(a, n)) return;
    Note("write of " + std::to_string(n) + " at " + Hex(a));
  }

  uint32_t inFirst_ = 0, inEnd_ = 0, outEnd_ = 0, flashEnd_ = 0;
  std::vector<std::string>* problems_ = nullptr;
};

InflateRig::InflateRig(const std::vector<uint8_t>& decoder) : ram_(std::make_unique<WatchedRam>()) {
  ram_->Load(kCode, decoder);
  ram_->LoadWords(kReturn, {0x60FE});
  ram_->Load(kFlash, std::vector<uint8_t>(kFlashEnd - kFlash, 0xFF));
  cpu_ = std::make_unique<sim::Cpu>(*ram_);
}

InflateRig::~InflateRig() = default;

uint8_t* InflateRig::Flash() { return ram_->Data() + kFlash; }

Result InflateRig::Inflate(const Call& c, bool carryBefore) {
  Result r;
  const uint32_t in = kInput + c.inputOffset;
  ram_->Load(in, c.stream);
  ram_->Load(kOutput, std::vector<uint8_t>(c.count, 0xA5));
  // Tables left from a call before are what the stage finds too; these are
  // worse: every entry a long code's, every length's pair wide open.
  ram_->Load(kTables, std::vector<uint8_t>(kTablesEnd - kTables, 0x80));
  ram_->Write32(kStackTop - 4, kReturn);

  sim::Cpu& cpu = *cpu_;
  cpu.Resume();
  const uint16_t sr = carryBefore ? 0x2001 : 0x2000;
  cpu.SetSr(sr);
  cpu.SetA(7, kStackTop - 4);
  for (int n = 0; n < 8; ++n) cpu.SetD(n, 0xD0D0D000u + uint32_t(n));
  for (int n = 0; n < 7; ++n) cpu.SetA(n, 0xA0A0A000u + uint32_t(n));
  cpu.SetD(0, c.length);
  cpu.SetD(1, c.count);
  cpu.SetD(2, c.address);
  cpu.SetA(0, in);
  cpu.SetA(1, kOutput);
  cpu.SetPc(kCode);

  ram_->Watch(c, &r.problems);
  const uint64_t start = cpu.Cycles();
  while (cpu.Pc() != kReturn && cpu.Status() == sim::CpuStatus::Running && cpu.Cycles() - start < kCycleLimit)
    cpu.Step();
  r.cycles = cpu.Cycles() - start;
  ram_->Unwatch();

  if (cpu.Status() != sim::CpuStatus::Running) r.problems.push_back("fault: " + cpu.FaultReason());
  if (cpu.Pc() != kReturn) r.problems.push_back("did not return within the cycle limit");
  if ((cpu.Sr() & 0xFF00) != (sr & 0xFF00)) r.problems.push_back("SR changed to " + Hex(cpu.Sr()));
  if (cpu.A(7) != kStackTop) r.problems.push_back("stack pointer left at " + Hex(cpu.A(7)));
  if (cpu.D(1) != c.count) r.problems.push_back("d1 changed");
  if (cpu.D(2) != c.address) r.problems.push_back("d2 changed");
  if (!(cpu.Sr() & 1) && cpu.A(1) != kOutput) r.problems.push_back("a1 not given back");
  for (int n = 3; n < 8; ++n)
    if (cpu.D(n) != 0xD0D0D000u + uint32_t(n)) r.problems.push_back("d" + std::to_string(n) + " changed");
  for (int n = 2; n < 7; ++n)
    if (cpu.A(n) != 0xA0A0A000u + uint32_t(n)) r.problems.push_back("a" + std::to_string(n) + " changed");

  r.carry = cpu.Sr() & 1;
  const uint8_t* ram = ram_->Data();
  r.output.assign(ram + kOutput, ram + kOutput + c.count);
  return r;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace vadra::inflate_test
