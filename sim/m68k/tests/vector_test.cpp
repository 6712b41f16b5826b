// Runs the public single-instruction vectors of the plain 68000 through the
// interpreter in its 68000 mode and prints a table of results per file.
// Registers, SR, PC and every RAM word the vector lists must match, and the
// instruction may write nowhere else. Tests that take an address error are
// skipped: the interpreter reports those as a fault instead of modelling the
// 14-byte frame.
//
// The whole set takes well under a second (a second or two under the
// sanitizers). Environment: VADRA_M68K_VECTORS overrides the folder,
// VADRA_M68K_ONLY=text runs the files whose name contains it,
// VADRA_M68K_SAMPLE=n every n-th test, VADRA_M68K_SHOW=n shows n failures
// per file (3). The cycle column counts tests whose cycle count matches the
// bus log's length exactly; timing is approximate and not held to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vadra/m68k/cpu.h"
#include "vector_file.h"

namespace vadra::sim {
namespace {

using testing::VectorState;
using testing::VectorTest;

// RAM that remembers where it was written, so each test can be checked for
// stray writes and the memory put back to zero cheaply.
class TrackedRam : public Ram {
 public:
  void Write8(uint32_t address, uint8_t value) override {
    written_.push_back(address);
    Ram::Write8(address, value);
  }
  void Write16(uint32_t address, uint16_t value) override {
    written_.push_back(address);
    written_.push_back(address + 1);
    Ram::Write16(address, value);
  }
  void Write32(uint32_t address, uint32_t value) override {
    Bus::Write32(address, value);  // as two tracked words
  }
  std::vector<uint32_t>& Written() { return written_; }
  void Poke16(uint32_t address, uint16_t value) { Ram::Write16(address & kAddressMask, value); }
  void Clear(uint32_t address) {
    if (address < Size()) Data()[address] = 0;
  }

 private:
  std::vector<uint32_t> written_;
};

struct Runner {
  TrackedRam ram;
  uint64_t cycles = 0;  // taken by the last test

  // Empty when the test passes, else what differed.
  std::string Run(const VectorTest& t) {
    const VectorState& in = t.initial;
    const uint32_t start = in.regs[18] - 4;
    Cpu cpu(ram, CpuModel::M68000);
    cpu.SetSr(static_cast<uint16_t>(in.regs[17]));
    cpu.SetUsp(in.regs[15]);
    cpu.SetSsp(in.regs[16]);
    for (int i = 0; i < 8; ++i) cpu.SetD(i, in.regs[i]);
    for (int i = 0; i < 7; ++i) cpu.SetA(i, in.regs[8 + i]);
    cpu.SetPc(start);
    for (const auto& [address, word] : in.ram) ram.Poke16(address, word);
    ram.Poke16(start, in.prefetch[0]);
    ram.Poke16(start + 2, in.prefetch[1]);
    ram.Written().clear();

    cycles = static_cast<uint64_t>(cpu.Step());

    std::string diff;
    char line[120];
    const VectorState& out = t.final;
    static const char* const kNames[19] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "a0", "a1",
                                           "a2", "a3", "a4", "a5", "a6", "usp", "ssp", "sr", "pc"};
    uint32_t got[19];
    for (int i = 0; i < 8; ++i) got[i] = cpu.D(i);
    for (int i = 0; i < 7; ++i) got[8 + i] = cpu.A(i);
    got[15] = cpu.Usp();
    got[16] = cpu.Ssp();
    got[17] = cpu.Sr();
      // The vectors' PC runs two words ahead, at the prefetch, except after
    // STOP, which leaves the queue unfilled.
    got[18] = cpu.Pc() + (cpu.Status() == CpuStatus::Stopped ? 0 : 4);
    for (int i = 0; i < 19; ++i) {
      if (got[i] != out.regs[i]) {
        std::snprintf(line, sizeof line, " %s=%08X want %08X", kNames[i], got[i], out.regs[i]);
        diff += line;
      }
    }
    for (const auto& [address, word] : out.ram) {
      const uint16_t have = static_cast<uint16_t>((ram.Read8(address) << 8) | ram.Read8(address + 1));
      if (have != word) {
        std::snprintf(line, sizeof line, " [%06X]=%04X want %04X", address, have, word);
        diff += line;
      }
    }
    for (uint32_t address : ram.Written()) {
      const bool listed = std::any_of(out.ram.begin(), out.ram.end(),
                                      [&](const auto& e) { return (address & ~1u) == e.first; });
      if (!listed) {
        std::snprintf(line, sizeof line, " stray write at %06X", address);
        diff += line;
        break;
      }
    }
    if (cpu.Status() == CpuStatus::Fault) diff += " fault: " + cpu.FaultReason();

    for (const auto& e : in.ram) ram.Poke16(e.first, 0);
    for (const auto& e : out.ram) ram.Poke16(e.first, 0);
    ram.Poke16(start, 0);
    ram.Poke16(start + 2, 0);
    for (uint32_t address : ram.Written()) ram.Clear(address);
    return diff;
  }
};

std::filesystem::path VectorFolder() {
  if (const char* env = std::getenv("VADRA_M68K_VECTORS"); env && *env) return env;
  return VADRA_M68K_VECTORS;
}

int SampleStride() {
  if (const char* env = std::getenv("VADRA_M68K_SAMPLE"); env && std::atoi(env) > 0) return std::atoi(env);
  return 1;
}

// Files whose vectors their authors could not verify: counted and printed
// apart. The interpreter agrees with them, so they are held to as well.
bool ListedApart(const std::string& file) { return file == "TAS.json.bin" || file == "TRAPV.json.bin"; }

TEST(M68000Vectors, EveryFilePassesInPlain68000Mode) {
  const std::filesystem::path folder = VectorFolder();
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    GTEST_SKIP() << "no 68000 test vectors at " << folder << " (set VADRA_M68K_VECTORS)";
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 9 && name.ends_with(".json.bin")) files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no *.json.bin in " << folder;
  const char* only = std::getenv("VADRA_M68K_ONLY");
  const char* show = std::getenv("VADRA_M68K_SHOW");
  const int failuresShown = show ? std::atoi(show) : 3;
  const int stride = SampleStride();

  auto runner = std::make_unique<Runner>();
  uint64_t allRun = 0, allPassed = 0, allSkipped = 0, apartRun = 0, apartPassed = 0, cyclesExact = 0;
  std::printf("%-22s %6s %6s %7s %6s %6s\n", "file", "run", "passed", "skipped", "failed", "cycles");
  for (const std::string& file : files) {
    if (only && file.find(only) == std::string::npos) continue;
    std::vector<VectorTest> tests;
    std::string error;
    ASSERT_TRUE(testing::ReadVectorFile((folder / file).string(), tests, error)) << error;
    uint64_t run = 0, passed = 0, skipped = 0, timed = 0;
    int shown = 0;
    for (size_t i = 0; i < tests.size(); i += stride) {
      const VectorTest& t = tests[i];
      if (t.addressError) {
        ++skipped;
        continue;
      }
      ++run;
      const std::string diff = runner->Run(t);
      if (runner->cycles == t.cycles) ++timed;
      if (diff.empty()) {
        ++passed;
      } else if (shown < failuresShown) {
        ++shown;
        std::printf("  %s:%s\n", t.name.c_str(), diff.c_str());
      }
    }
    std::printf("%-22s %6llu %6llu %7llu %6llu %6llu%s\n", file.c_str(), static_cast<unsigned long long>(run),
                static_cast<unsigned long long>(passed), static_cast<unsigned long long>(skipped),
                static_cast<unsigned long long>(run - passed), static_cast<unsigned long long>(timed),
                ListedApart(file) ? "  (listed apart)" : "");
    allSkipped += skipped;
    cyclesExact += timed;
    if (ListedApart(file)) {
      apartRun += run;
      apartPassed += passed;
    } else {
      allRun += run;
      allPassed += passed;
    }
  }
  std::printf("all: %llu of %llu passed, %llu skipped for address errors; listed apart %llu of %llu;"
              " cycle count exact in %llu of %llu\n",
              static_cast<unsigned long long>(allPassed), static_cast<unsigned long long>(allRun),
              static_cast<unsigned long long>(allSkipped), static_cast<unsigned long long>(apartPassed),
              static_cast<unsigned long long>(apartRun), static_cast<unsigned long long>(cyclesExact),
              static_cast<unsigned long long>(allRun + apartRun));
  EXPECT_EQ(allPassed, allRun);
  EXPECT_EQ(apartPassed, apartRun) << "TAS or TRAPV changed";
}

}  // namespace
}  // namespace vadra::sim
