// The fast stage as 68010 code on the interpreter: written into a monitor's
// free RAM with 0x81 frames and called with 0x82, as the loader does, then
// driven with stream frames built here (CRC-32 computed bit by bit, LZ4
// blocks from liblz4's encoder, deflate streams from zlib's).
#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "monitor_file.h"
#include "monitor_rig.h"

namespace vadra::monitor_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t kA = 'A', kF = 'F', kN = 'N', kC = 'C', kS = 'S', kR = 'R';
constexpr uint64_t kSecond = 16'000'000;  // the interpreter's clock

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
uint32_t Be32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Encode(uint8_t seq, uint8_t cmd, const Bytes& payload) {
  Bytes f{0x01, seq, cmd, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
  f.insert(f.end(), payload.begin(), payload.end());
  return Join(f, Be32(Crc32(f.data() + 1, f.size() - 1)));
}

struct Frame {
  uint8_t seq = 0;
  uint8_t cmd = 0;
  Bytes payload;
  uint64_t cycle = 0;     // when its first byte went out
  uint64_t lastByte = 0;  // when its last did
  uint32_t baud = 0;
};

// Payloads of the loader's commands.
Bytes Program(uint32_t address, const Bytes& data) {
  return Join(Join(Be32(address), {0, uint8_t(data.size() >> 8), uint8_t(data.size())}), data);
}
Bytes Compressed(const Bytes& data) {
  Bytes block(size_t(LZ4_compressBound(int(data.size()))));
  const int n = LZ4_compress_HC(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(block.data()),
                                int(data.size()), int(block.size()), LZ4HC_CLEVEL_MAX);
  block.resize(size_t(n));
  return block;
}
Bytes ProgramLz4(uint32_t address, const Bytes& data) {
  return Join(Join(Be32(address), {1, uint8_t(data.size() >> 8), uint8_t(data.size())}), Compressed(data));
}
// A raw deflate stream (no header, as the loader writes it), its matches
// free to reach into `below`, the bytes the flash holds below the block.
Bytes Deflated(const Bytes& data, const Bytes& below = {}) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  if (!below.empty()) {
    EXPECT_EQ(deflateSetDictionary(&z, below.data(), uInt(below.size())), Z_OK);
  }
  Bytes out(deflateBound(&z, uLong(data.size())));
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
// Form 2 (deflate) or 3 (deflate, branch filter undone after) of a stream
// that decodes to `count` bytes.
Bytes ProgramDeflated(uint32_t address, uint8_t form, size_t count, const Bytes& stream) {
  return Join(Join(Be32(address), {form, uint8_t(count >> 8), uint8_t(count)}), stream);
}
// The loader's branch filter: the displacement after each bsr.w, jsr
// (d16,pc) and jmp (d16,pc) word, and the long after each bsr.l, made into
// the address it leads to; the scan goes on past it.
Bytes BranchFiltered(Bytes b, uint32_t address) {
  for (size_t i = 0; i + 2 <= b.size();) {
    const uint16_t op = uint16_t(b[i] << 8 | b[i + 1]);
    const uint32_t at = address + uint32_t(i) + 2;
    if ((op == 0x6100 || op == 0x4EBA || op == 0x4EFA) && i + 4 <= b.size()) {
      const uint16_t v = uint16_t((b[i + 2] << 8 | b[i + 3]) + at);
      b[i + 2] = uint8_t(v >> 8);
      b[i + 3] = uint8_t(v);
      i += 4;
    } else if (op == 0x61FF && i + 6 <= b.size()) {
      const uint32_t v = Be32(b, i + 2) + at;
      for (int k = 0; k < 4; ++k) b[i + 2 + k] = uint8_t(v >> (24 - 8 * k));
      i += 6;
    } else {
      i += 2;
    }
  }
  return b;
}
Bytes Range(uint32_t address, uint32_t length) { return Join(Be32(address), Be32(length)); }
Bytes Failure(uint8_t reason, uint32_t address) { return Join({reason}, Be32(address)); }

// 68000 program bytes: the m68k C library's code where it is installed.
const Bytes& ProgramText() {
  static const Bytes text = [] {
    std::ifstream in(VADRA_FAST_PROGRAM_TEXT, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 256 * 1024) {
      // Without it: code-like words, an opcode stream with operands.
      b.clear();
      uint32_t x = 1;
      while (b.size() < 256 * 1024) {
        x = x * 1103515245 + 12345;
        const uint8_t ops[][2] = {{0x4E, 0x75}, {0x20, 0x3C}, {0x61, 0x00}, {0x4A, 0x80}, {0x66, 0x04}};
        b.insert(b.end(), ops[(x >> 16) % 5], ops[(x >> 16) % 5] + 2);
        b.push_back(uint8_t(x >> 24));
        b.push_back(uint8_t(x >> 8) & 0x0F);
      }
    }
    return b;
  }();
  return text;
}
Bytes ProgramSlice(size_t from, size_t n) {
  const Bytes& t = ProgramText();
  return Bytes(t.begin() + long(from), t.begin() + long(from + n));
}

// A monitor build, the stage build for its free RAM, and its flash's end.
struct StageBuild {
  const char* monitor;
  const char* stage;
  uint32_t free;
  uint32_t flashEnd;
};
const StageBuild kStageBuilds[] = {
    {"default", "fast_default", 0x4A0400, 0x480000},
    {"kind5", "fast_kind5", 0x518000, 0x500000},
    {"kind8", "fast_kind8", 0x610400, 0x600000},
};

const BuildInfo& MonitorBuild(const std::string& name) {
  for (const BuildInfo& b : AllBuilds())
    if (b.build == name) return b;
  return DefaultBuild();
}

// The board with a monitor build, its stage written and called as the loader
// does it, and the loader's end of the line in stream frames.
class Stage {
 public:
  explicit Stage(const StageBuild& b = kStageBuilds[0]) : build(b), rig(MonitorBuild(b.monitor)) {}

  // Starts the monitor, writes the stage and calls it; returns its hello.
  std::optional<Frame> Enter() {
    rig.Start();
    rig.SendFrame(0x86, {0x0C});
    if (rig.Reply(1) != Bytes{ACK}) return std::nullopt;
    const auto bytes = ReadBuild(build.stage);
    EXPECT_FALSE(bytes.empty());
    if (bytes.empty() || bytes.begin()->first != build.free) return std::nullopt;
    Bytes image;
    for (const auto& [address, value] : bytes) {
      EXPECT_EQ(address, build.free + image.size()) << "the stage is one run of bytes";
      image.push_back(value);
    }
    for (size_t at = 0; at < image.size(); at += 240) {
      const Bytes piece(image.begin() + long(at), image.begin() + long(std::min(image.size(), at + 240)));
      rig.SendFrame(0x81, Join(Be32(build.free + uint32_t(at)), piece));
      if (rig.Reply(1) != Bytes{ACK}) return std::nullopt;
    }
    vectorBefore = Be32(Bytes(rig.Ram().begin() + rig.Cpu().Vbr() + 256, rig.Ram().begin() + rig.Cpu().Vbr() + 260), 0);
    taken_ = rig.Sent().size();  // the monitor's replies are not frames
    rig.SendFrame(0x82, Be32(build.free));
    return Next(kSecond / 2);
  }

  void Send(uint8_t seq, uint8_t cmd, const Bytes& payload) { rig.Send(Encode(seq, cmd, payload)); }
  // The next frame the stage sends, within `cycles`. It is taken once its
  // last byte has left the line, as the loader gets it.
  std::optional<Frame> Next(uint64_t cycles = 4 * kSecond) {
    const uint64_t until = rig.Cycles() + cycles;
    while (frames_.empty() && rig.Cycles() < until && rig.Fault().empty()) {
      rig.RunFor(20'000);
      Parse();
    }
    if (frames_.empty()) return std::nullopt;
    Frame f = frames_.front();
    frames_.pop_front();
    const uint64_t arrived = f.lastByte + 2 * 10 * kSecond / f.baud;
    if (rig.Cycles() < arrived) rig.RunFor(arrived - rig.Cycles());
    Parse();
    return f;
  }
  // Sends one frame and takes the answer.
  std::optional<Frame> Call(uint8_t seq, uint8_t cmd, const Bytes& payload = {}) {
    Send(seq, cmd, payload);
    return Next();
  }
  // Every frame the stage sends in `cycles`.
  std::vector<Frame> Quiet(uint64_t cycles) {
    std::vector<Frame> out;
    const uint64_t until = rig.Cycles() + cycles;
    while (rig.Cycles() < until && rig.Fault().empty()) {
      rig.RunFor(20'000);
      Parse();
    }
    out.assign(frames_.begin(), frames_.end());
    frames_.clear();
    return out;
  }
  // The loader's window: at most 16 frames and 12 KB of frame bytes not yet
  // answered. Returns the answers in order.
  std::vector<Frame> Stream(const std::vector<Bytes>& frames) {
    std::vector<Frame> answers;
    std::deque<size_t> inFlight;
    size_t next = 0, bytes = 0;
    while (answers.size() < frames.size()) {
      while (next < frames.size() && inFlight.size() < 16 && bytes + frames[next].size() <= 12 * 1024) {
        rig.Send(frames[next]);
        bytes += frames[next].size();
        inFlight.push_back(next++);
      }
      const auto a = Next(8 * kSecond);
      if (!a) {
        ADD_FAILURE() << "no answer for frame " << inFlight.front();
        break;
      }
      answers.push_back(*a);
      bytes -= frames[inFlight.front()].size();
      inFlight.pop_front();
    }
    return answers;
  }
  uint8_t& Cell(uint32_t a) { return rig.FlashCells()[a - kFlash]; }
  Bytes Cells(uint32_t a, size_t n) {
    return Bytes(rig.FlashCells().begin() + long(a - kFlash), rig.FlashCells().begin() + long(a - kFlash + n));
  }

  StageBuild build;
  MonitorRig rig;
  uint32_t vectorBefore = 0;  // the monitor's entry for the stage's vector

 private:
  // Cuts what the DUART sent into frames; anything else fails the test.
  void Parse() {
    const auto& sent = rig.Sent();
    while (taken_ < sent.size()) {
      if (sent[taken_].value != 0x01) {
        ADD_FAILURE() << "stray byte " << int(sent[taken_].value);
        ++taken_;
        continue;
      }
      if (sent.size() - taken_ < 5) return;
      const size_t len = size_t(sent[taken_ + 3].value) << 8 | sent[taken_ + 4].value;
      if (sent.size() - taken_ < len + 9) return;
      Bytes raw;
      for (size_t i = taken_; i < taken_ + len + 9; ++i) raw.push_back(sent[i].value);
      Frame f{raw[1], raw[2], Bytes(raw.begin() + 5, raw.begin() + 5 + long(len)), sent[taken_].cycle,
              sent[taken_ + len + 8].cycle, sent[taken_].baud};
      EXPECT_EQ(Be32(raw, 5 + len), Crc32(raw.data() + 1, 4 + len)) << "CRC of an answer";
      frames_.push_back(f);
      taken_ += len + 9;
    }
  }
  size_t taken_ = 0;
  std::deque<Frame> frames_;
};

// An answer's number, command and payload.
testing::AssertionResult Is(const std::optional<Frame>& f, uint8_t seq, uint8_t cmd, const Bytes& payload = {}) {
  if (!f) return testing::AssertionFailure() << "no answer";
  if (f->seq != seq || f->cmd != cmd || f->payload != payload) {
    auto r = testing::AssertionFailure();
    r << "got " << char(f->cmd) << " " << int(f->seq) << " [";
    for (uint8_t b : f->payload) r << " " << std::hex << int(b);
    return r << " ], wanted " << char(cmd) << " " << std::dec << int(seq);
  }
  return testing::AssertionSuccess();
}

class FastStage : public testing::Test {
 protected:
  void SetUp() override {
    hello = stage.Enter();
    ASSERT_TRUE(hello) << stage.rig.Fault();
  }
  void TearDown() override { EXPECT_EQ(stage.rig.Fault(), ""); }
  Bytes Counts() {
    const auto s = stage.Call(seq, 'S');
    EXPECT_TRUE(s && s->cmd == kS && s->seq == seq);
    ++seq;
    return s ? s->payload : Bytes{};
  }

  Stage stage;
  std::optional<Frame> hello;
  uint8_t seq = 0;
};

TEST_F(FastStage, SaysHelloWithItsRingAndLargestCount) {
  // Version 2: ring, largest count, and the forms of P it decodes (0 to 3).
  EXPECT_TRUE(Is(hello, 0, kR, {2, 0x40, 0x00, 0x10, 0x00, 0x0F}));
  EXPECT_EQ(hello->baud, 38400u);
  EXPECT_EQ(stage.rig.Cpu().Sr() & 0x0700, 0x0300) << "the DUART's interrupt is let through";
  EXPECT_TRUE(Is(stage.Call(0, 'Q'), 0, kA));
}

// Code into the flash, as the bytes and as an LZ4 block. A word of 0xFFFF is
// left out: the cell under it, made 0 beforehand, would otherwise refuse it.
TEST_F(FastStage, ProgramsRawAndLz4Blocks) {
  const Bytes raw = ProgramSlice(0, 4096);
  Bytes packed = ProgramSlice(4096, 4096);
  packed[100] = packed[101] = 0xFF;
  stage.Cell(0x411000 + 100) = stage.Cell(0x411000 + 101) = 0x00;
  EXPECT_TRUE(Is(stage.Call(0, 'P', Program(0x410000, raw)), 0, kA));
  EXPECT_TRUE(Is(stage.Call(1, 'P', ProgramLz4(0x411000, packed)), 1, kA));
  EXPECT_EQ(stage.Cells(0x410000, 4096), raw);
  packed[100] = packed[101] = 0x00;
  EXPECT_EQ(stage.Cells(0x411000, 4096), packed);
  // The last words of the flash.
  const Bytes tail = ProgramSlice(8192, 64);
  EXPECT_TRUE(Is(stage.Call(2, 'P', ProgramLz4(0x480000 - 64, tail)), 2, kA));
  EXPECT_EQ(stage.Cells(0x480000 - 64, 64), tail);
}

// Deflate blocks whose matches reach back into the 32 KB the flash already
// holds below them, and on into the block; form 3 with the branch filter
// undone, down to a block whose last words are opcodes without room for
// their displacement.
TEST_F(FastStage, ProgramsDeflateBlocksWithMatchesIntoTheFlash) {
  constexpr uint32_t kAt = 0x420000;
  const Bytes below = ProgramSlice(0x10000, 0x8000);
  std::copy(below.begin(), below.end(), stage.rig.FlashCells().begin() + (kAt - 0x8000 - kFlash));
  const Bytes again = ProgramSlice(0x14000, 0x1000);  // found whole in the flash
  const Bytes next = ProgramSlice(0x18000, 0x1000);
  Bytes tail = ProgramSlice(0x19000, 0x1000 - 12);
  for (uint8_t x : {0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x71, 0x61, 0xFF, 0x61, 0x00}) tail.push_back(x);
  ASSERT_EQ(tail.size(), 0x1000u);
  ASSERT_NE(BranchFiltered(next, kAt + 0x1000), next) << "the block holds calls";

  const Bytes first = Deflated(again, below);
  EXPECT_LT(first.size(), 200u) << "matches into the flash";
  EXPECT_TRUE(Is(stage.Call(0, 'P', ProgramDeflated(kAt, 2, 0x1000, first)), 0, kA));
  EXPECT_EQ(stage.Cells(kAt, 0x1000), again);
  // The loader filters the block; what the matches find in the flash is
  // what the flash holds, not filtered.
  const Bytes flash = stage.Cells(kAt + 0x1000 - 0x8000, 0x8000);
  EXPECT_TRUE(Is(stage.Call(1, 'P', ProgramDeflated(kAt + 0x1000, 3, 0x1000,
                                                    Deflated(BranchFiltered(next, kAt + 0x1000), flash))),
                 1, kA));
  EXPECT_EQ(stage.Cells(kAt + 0x1000, 0x1000), next);
  EXPECT_TRUE(Is(stage.Call(2, 'P', ProgramDeflated(kAt + 0x2000, 3, 0x1000,
                                                    Deflated(BranchFiltered(tail, kAt + 0x2000)))),
                 2, kA));
  EXPECT_EQ(stage.Cells(kAt + 0x2000, 0x1000), tail);
  // A whole block's filter stays inside it: the CRC table after the decoded
  // block is as it was.
  EXPECT_TRUE(Is(stage.Call(3, 'C', Range(kAt, 0x3000)), 3, kC,
                 Be32(Crc32(stage.Cells(kAt, 0x3000).data(), 0x3000))));
}

// A stream that does not decode to its count is answered F 3 and changes
// nothing: no flash cell, and no RAM but the stage's own buffers.
TEST_F(FastStage, RefusesDeflateBlocksThatDoNotDecode) {
  constexpr uint32_t kAt = 0x400100;  // 256 bytes above the flash's start
  const Bytes data = ProgramSlice(0x1000, 0x800);
  const Bytes below = ProgramSlice(0x1000, 0x1000);  // the block found 4 KB back, below the flash
  const Bytes stream = Deflated(data);
  const Bytes cut(stream.begin(), stream.end() - 2);
  struct Case {
    const char* what;
    uint8_t form;
    size_t count;
    Bytes stream;
  } cases[] = {
      {"block type 3", 2, 16, {0x07, 0x00}},
      {"filtered, block type 3", 3, 16, {0x07, 0x00}},
      {"cut short", 2, data.size(), cut},
      {"fewer bytes than the count", 2, data.size() + 2, stream},
      {"more bytes than the count", 2, data.size() - 2, stream},
      {"a match below the flash", 2, data.size(), Deflated(data, below)},
      {"no stream", 2, 16, {}},
      {"form 4", 4, data.size(), stream},
  };
  const uint32_t free = stage.build.free;
  const uint32_t stack = MonitorBuild(stage.build.monitor).stack;
  // What the stage may change: the monitor's stack, the ring and the room
  // below it, the decoded block, the answer to the frame's number, the
  // decoder's tables and the variables.
  auto mayChange = [&](uint32_t a, uint8_t seq) {
    return (a >= stack - 0x1000 && a < stack) || (a >= free + 0x2000 - 4200 && a < free + 0x7000) ||
           a == free + 0x7400 + seq || (a >= free + 0x7500 + 4u * seq && a < free + 0x7504 + 4u * seq) ||
           (a >= free + 0x7900 && a < free + 0x8000);
  };
  for (const Case& c : cases) {
    const Bytes flashBefore = stage.rig.FlashCells();
    const std::vector<uint8_t> ramBefore = stage.rig.Ram();
    EXPECT_TRUE(Is(stage.Call(seq, 'P', ProgramDeflated(kAt, c.form, c.count, c.stream)), seq, kF,
                   Failure(3, kAt)))
        << c.what;
    EXPECT_TRUE(stage.rig.FlashCells() == flashBefore) << c.what;
    const std::vector<uint8_t>& ram = stage.rig.Ram();
    for (uint32_t a = 0; a < ram.size(); ++a) {
      if (ram[a] != ramBefore[a] && !mayChange(a, seq)) {
        ADD_FAILURE() << c.what << ": RAM changed at " << std::hex << a;
        break;
      }
    }
    ++seq;
  }
  // The stage goes on: the same block, whole, at the same place.
  EXPECT_TRUE(Is(stage.Call(seq, 'P', ProgramDeflated(kAt, 2, data.size(), stream)), seq, kA));
  EXPECT_EQ(stage.Cells(kAt, data.size()), data);
}

TEST_F(FastStage, RefusesBlocksOutsideTheFlashOrOfABadCount) {
  const Bytes two{0x12, 0x34};
  struct Case {
    const char* what;
    uint8_t cmd;
    Bytes payload;
    uint32_t address;
  } cases[] = {
      {"below the flash", 'P', Program(0x3FFFFE, two), 0x3FFFFE},
      {"past its end", 'P', Program(0x47FFFE, {1, 2, 3, 4}), 0x47FFFE},
      {"at its end", 'P', Program(0x480000, two), 0x480000},
      {"odd address", 'P', Program(0x400001, two), 0x400001},
      {"odd count", 'P', Program(0x400000, {1, 2, 3}), 0x400000},
      {"count 0", 'P', Program(0x400000, {}), 0x400000},
      {"count 4098", 'P', ProgramLz4(0x400000, Bytes(4098, 0)), 0x400000},
      {"data longer than count", 'P', Join(Program(0x400000, two), {0x56}), 0x400000},
      {"payload cut short", 'P', Be32(0x400000), 0},
      {"erase outside", 'E', Be32(0x480000), 0x480000},
      {"checksum of 0 bytes", 'C', Range(0x400000, 0), 0x400000},
      {"checksum over 1 MB", 'C', Range(0x400000, 0x100001), 0x400000},
      {"rate code 2", 'B', {2}, 0},
      {"a command not ours", 'Z', {}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Is(stage.Call(seq, c.cmd, c.payload), seq, kF, Failure(1, c.address))) << c.what;
    ++seq;
  }
  EXPECT_EQ(stage.Cells(0x47FFFE, 2), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(stage.Cells(0x400000, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(stage.rig.Duart().Format(0).baud, 38400u);
}

TEST_F(FastStage, RefusesDataThatDoNotDecodeToTheCount) {
  const Bytes data = ProgramSlice(0, 512);
  Bytes wrongForm = Program(0x400000, data);
  wrongForm[4] = 2;
  Bytes truncated = ProgramLz4(0x400000, data);
  truncated.resize(truncated.size() - 3);
  Bytes shortBlock = ProgramLz4(0x400000, data);  // says 514: decodes to 512
  shortBlock[6] = 2;
  Bytes garbage = Join(Be32(0x400000), {1, 0x02, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF});
  for (const Bytes& p : {wrongForm, truncated, shortBlock, garbage}) {
    EXPECT_TRUE(Is(stage.Call(seq, 'P', p), seq, kF, Failure(3, 0x400000)));
    ++seq;
  }
  EXPECT_EQ(stage.Cells(0x400000, 2), (Bytes{0xFF, 0xFF}));
}

// A word that does not take (a 1 asked of a 0 cell: DQ5) names its own
// address; the words before it are programmed, those after it are not, and
// the chip is back in read mode for the next block.
TEST_F(FastStage, NamesTheWordThatDidNotTake) {
  EXPECT_TRUE(Is(stage.Call(0, 'P', Program(0x400204, {0x00, 0x00})), 0, kA));
  EXPECT_TRUE(Is(stage.Call(1, 'P', Program(0x400200, {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44})), 1, kF,
                 Failure(2, 0x400204)));
  EXPECT_EQ(stage.Cells(0x400200, 8), (Bytes{0x11, 0x11, 0x22, 0x22, 0x00, 0x00, 0xFF, 0xFF}));
  EXPECT_TRUE(Is(stage.Call(2, 'P', Program(0x400300, {0x55, 0xAA})), 2, kA));
  EXPECT_EQ(stage.Cells(0x400300, 2), (Bytes{0x55, 0xAA}));
}

TEST_F(FastStage, ErasesASectorOrSaysItFailed) {
  // Bottom boot block: 0x404000 is the 8 KB sector 0x404000..0x405FFF.
  for (uint32_t a : {0x403FFFu, 0x404000u, 0x405FFFu, 0x406000u}) stage.Cell(a) = 0;
  EXPECT_TRUE(Is(stage.Call(0, 'E', Be32(0x405001)), 0, kA));
  EXPECT_EQ(stage.Cells(0x403FFF, 1), Bytes{0x00});
  EXPECT_EQ(stage.Cells(0x404000, 1), Bytes{0xFF});
  EXPECT_EQ(stage.Cells(0x405FFF, 1), Bytes{0xFF});
  EXPECT_EQ(stage.Cells(0x406000, 1), Bytes{0x00});
  stage.rig.Flash().SetEraseFails(true);
  EXPECT_TRUE(Is(stage.Call(1, 'E', Be32(0x406000)), 1, kF, Failure(4, 0x406000)));
}

TEST_F(FastStage, AnswersTheChecksumOfARange) {
  const Bytes data = ProgramSlice(0, 4096);
  EXPECT_TRUE(Is(stage.Call(0, 'P', ProgramLz4(0x420000, data)), 0, kA));
  Bytes sector(0x10000, 0xFF);
  std::copy(data.begin(), data.end(), sector.begin());
  struct Case {
    uint32_t address, length;
    uint32_t crc;
  } cases[] = {
      {0x420000, 0x10000, Crc32(sector.data(), sector.size())},
      {0x420001, 1, Crc32(data.data() + 1, 1)},
      {0x420003, 4000, Crc32(data.data() + 3, 4000)},
  };
  for (const Case& c : cases) {
    ++seq;
    EXPECT_TRUE(Is(stage.Call(seq, 'C', Range(c.address, c.length)), seq, kC, Be32(c.crc))) << std::hex << c.address;
  }
}

// Frames back to back as the loader's window lets them go, an erase among
// them: while the flash erases, the ring takes what the line brings, and
// nothing is lost at either rate.
class FastStageStream : public FastStage, public testing::WithParamInterface<uint32_t> {};

TEST_P(FastStageStream, KeepsUpWithTheLineThroughAnErase) {
  sim::Am29f400::Timing t;
  t.sectorEraseMs = 1000;
  stage.rig.Flash().SetTiming(t);
  if (GetParam() == 57600) {
    ASSERT_TRUE(Is(stage.Call(seq, 'B', {1}), seq, kA));
    ++seq;
    ASSERT_EQ(stage.rig.Duart().Format(0).baud, 57600u);
  }
  // The second sector's cells hold old data, and so does the start of the
  // one after it: programming before the erase would fail.
  for (uint32_t a = 0x420000; a < 0x431000; ++a) stage.Cell(a) = 0x00;
  std::vector<Bytes> frames;
  std::vector<uint8_t> cmds;
  const uint8_t first = seq;
  auto add = [&](uint8_t cmd, const Bytes& payload) {
    frames.push_back(Encode(seq++, cmd, payload));
    cmds.push_back(cmd);
  };
  const Bytes code = ProgramSlice(0, 0x8000);
  for (uint32_t at = 0; at < 0x4000; at += 0x1000)
    add('P', ProgramLz4(0x410000 + at, Bytes(code.begin() + at, code.begin() + at + 0x1000)));
  add('E', Be32(0x420000));
  for (uint32_t at = 0x4000; at < 0x8000; at += 0x1000)
    add('P', ProgramLz4(0x420000 - 0x4000 + at, Bytes(code.begin() + at, code.begin() + at + 0x1000)));
  add('P', Program(0x428000, ProgramSlice(0x8000, 0x1000)));
  const auto answers = stage.Stream(frames);
  ASSERT_EQ(answers.size(), frames.size());
  for (size_t i = 0; i < answers.size(); ++i) EXPECT_TRUE(Is(answers[i], uint8_t(first + i), kA)) << "frame " << i;
  EXPECT_EQ(stage.Cells(0x410000, 0x4000), Bytes(code.begin(), code.begin() + 0x4000));
  EXPECT_EQ(stage.Cells(0x420000, 0x4000), Bytes(code.begin() + 0x4000, code.end()));
  EXPECT_EQ(stage.Cells(0x428000, 0x1000), ProgramSlice(0x8000, 0x1000));
  EXPECT_EQ(stage.Cells(0x42FFFE, 2), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(stage.Cells(0x430000, 2), (Bytes{0x00, 0x00})) << "erased past the sector";
  EXPECT_EQ(Counts(), Bytes(6, 0)) << "overruns, overflows, dropped";
  for (const Frame& a : answers) EXPECT_EQ(a.baud, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rates, FastStageStream, testing::Values(38400u, 57600u),
                         [](const auto& info) { return "at" + std::to_string(info.param); });

// A frame that lost a byte costs itself: the frames behind it come early and
// get one N for the number expected; sent again, all are executed.
TEST_F(FastStage, AsksOnceForAFrameThatWasLost) {
  const Bytes blocks[] = {Program(0x400000, {0x10, 0x20}), Program(0x400002, {0x30, 0x40}),
                          Program(0x400004, {0x50, 0x60})};
  Bytes lost = Encode(0, 'P', blocks[0]);
  lost.erase(lost.begin() + 7);
  // Its rest holds no other 01: a header read there would wait for bytes
  // until the loader sends again.
  ASSERT_EQ(std::count(lost.begin(), lost.end(), 0x01), 1);
  stage.rig.Send(lost);
  stage.Send(1, 'P', blocks[1]);
  stage.Send(2, 'P', blocks[2]);
  const auto got = stage.Quiet(kSecond / 2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(Is(got[0], 0, kN));
  EXPECT_EQ(stage.Cells(0x400000, 6), Bytes(6, 0xFF));
  for (uint8_t n = 0; n < 3; ++n) stage.Send(n, 'P', blocks[n]);
  for (uint8_t n = 0; n < 3; ++n) EXPECT_TRUE(Is(stage.Next(), n, kA));
  EXPECT_EQ(stage.Cells(0x400000, 6), (Bytes{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
  seq = 3;
  const Bytes counts = Counts();
  EXPECT_EQ(counts, (Bytes{0, 0, 0, 0, 0, 1})) << "the broken frame's 01 dropped, nothing else";
}

// A repeat is answered as it was the first time and not executed again: the
// cells changed behind the stage's back stay as they are.
TEST_F(FastStage, AnswersARepeatAsBeforeWithoutExecutingIt) {
  EXPECT_TRUE(Is(stage.Call(0, 'P', Program(0x400000, {0x12, 0x34})), 0, kA));
  stage.Cell(0x400000) = 0xFF;
  EXPECT_TRUE(Is(stage.Call(0, 'P', Program(0x400000, {0x12, 0x34})), 0, kA));
  EXPECT_EQ(stage.Cell(0x400000), 0xFF) << "programmed again";

  stage.Cell(0x400010) = 0x00;
  const Bytes refused = Program(0x40000E, {0xAB, 0xCD, 0xAB, 0xCD});
  EXPECT_TRUE(Is(stage.Call(1, 'P', refused), 1, kF, Failure(2, 0x400010)));
  stage.Cell(0x400010) = 0xFF;
  EXPECT_TRUE(Is(stage.Call(1, 'P', refused), 1, kF, Failure(2, 0x400010))) << "executed again";
  EXPECT_EQ(stage.Cell(0x400010), 0xFF);

  // A checksum is computed again.
  EXPECT_TRUE(Is(stage.Call(2, 'C', Range(0x400000, 2)), 2, kC, Be32(Crc32(Bytes{0xFF, 0x34}.data(), 2))));
  stage.Cell(0x400000) = 0x12;
  EXPECT_TRUE(Is(stage.Call(2, 'C', Range(0x400000, 2)), 2, kC, Be32(Crc32(Bytes{0x12, 0x34}.data(), 2))));
}

// One N per expected number; but the frame right after the expected one
// (the loader sent again from it and lost it again) and a probe always get
// theirs.
TEST_F(FastStage, SendsOneNPerExpectedNumber) {
  struct Step {
    uint8_t cmd;
    uint8_t seq;
    std::vector<std::pair<uint8_t, uint8_t>> answers;  // seq, cmd
  } steps[] = {
      {'P', 2, {{0, kN}}},
      {'P', 3, {}},          // the same number still missing: no second N
      {'P', 1, {{0, kN}}},   // the one right after it: every time
      {'Q', 2, {{0, kN}}},   // a probe: every time
      {'P', 255, {}},        // behind, but no frame of that number ran yet
      {'Q', 0, {{0, kA}}},
      {'P', 3, {{1, kN}}},   // a new expected number, a new N
      {'P', 3, {}},
      {'Q', 1, {{1, kA}}},
      {'P', 130, {}},        // 128 behind: a repeat, of a number not run yet
      {'P', 129, {{2, kN}}}, // 127 ahead: later
  };
  for (const Step& s : steps) {
    stage.Send(s.seq, s.cmd, s.cmd == 'P' ? Program(0x400000, {0x12, 0x34}) : Bytes{});
    const auto got = stage.Quiet(kSecond / 4);
    ASSERT_EQ(got.size(), s.answers.size()) << "after " << s.cmd << int(s.seq);
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(Is(got[i], s.answers[i].first, s.answers[i].second)) << "after " << s.cmd << int(s.seq);
  }
  EXPECT_EQ(stage.Cells(0x400000, 2), Bytes(2, 0xFF)) << "no frame out of turn was executed";
}

// A break is the loader starting over (a connect after an Exit or a crash
// mid-load begins with one): the stage goes back to the monitor at 38400,
// wherever it stood, even at the fast rate with half a frame in.
TEST_F(FastStage, ABreakSendsItBackToTheMonitor) {
  ASSERT_TRUE(Is(stage.Call(0, 'B', {1}), 0, kA));
  ASSERT_TRUE(Is(stage.Call(1, 'Q'), 1, kA));
  const Bytes f = Encode(2, 'P', Program(0x400000, {0x5A, 0xA5}));
  stage.rig.Send(Bytes(f.begin(), f.begin() + 6));
  stage.rig.SendBreak();
  stage.rig.RunFor(2'000'000);
  EXPECT_EQ(stage.rig.Duart().Format(0).baud, 38400u);
  const uint32_t vbr = stage.rig.Cpu().Vbr();
  EXPECT_EQ(Be32(Bytes(stage.rig.Ram().begin() + vbr + 256, stage.rig.Ram().begin() + vbr + 260), 0),
            stage.vectorBefore);
  stage.rig.Send({0x05, 0x0A, 0x14, 0x28});
  EXPECT_EQ(stage.rig.Reply(1), Bytes{ACK}) << "the monitor answers the ping";
  EXPECT_EQ(stage.Cells(0x400000, 2), Bytes(2, 0xFF));
}

// More than the ring holds while the flash erases (far past the loader's
// window): what does not fit is counted, the frames the ring held whole are
// executed, and those sent again after the answers stopped find the sync.
TEST_F(FastStage, CountsWhatAFullRingDropsAndKeepsItsSync) {
  sim::Am29f400::Timing t;
  t.sectorEraseMs = 10000;
  stage.rig.Flash().SetTiming(t);
  std::vector<Bytes> frames{Encode(0, 'E', Be32(0x410000))};
  for (uint8_t n = 1; n <= 6; ++n)
    frames.push_back(Encode(n, 'P', Program(0x410000 + n * 0x1000, ProgramSlice(n * 0x1000, 0x1000))));
  for (const Bytes& f : frames) stage.rig.Send(f);
  const auto first = stage.Quiet(11 * kSecond);
  ASSERT_EQ(first.size(), 4u) << "the erase and the three blocks held whole";
  for (uint8_t n = 0; n < 4; ++n) EXPECT_TRUE(Is(first[n], n, kA));
  for (size_t n = 4; n < frames.size(); ++n) stage.rig.Send(frames[n]);
  for (uint8_t n = 4; n <= 6; ++n) EXPECT_TRUE(Is(stage.Next(), n, kA));
  for (uint32_t n = 1; n <= 6; ++n)
    EXPECT_EQ(stage.Cells(0x410000 + n * 0x1000, 0x1000), ProgramSlice(n * 0x1000, 0x1000)) << "block " << n;
  seq = 7;
  const Bytes counts = Counts();
  ASSERT_EQ(counts.size(), 6u);
  EXPECT_EQ(counts[0] << 8 | counts[1], 0) << "overruns";
  // The ring holds 16383 bytes, 13 of them the erase's frame until it is done.
  EXPECT_EQ(counts[2] << 8 | counts[3], int(6 * frames[1].size()) - (16383 - int(frames[0].size()))) << "overflows";
  EXPECT_GE(counts[4] << 8 | counts[5], 1) << "the cut frame's 01 was dropped";
}

TEST_F(FastStage, ChangesToTheFastRateAndAnswersThere) {
  const auto a = stage.Call(0, 'B', {1});
  ASSERT_TRUE(Is(a, 0, kA));
  EXPECT_EQ(a->baud, 38400u) << "answered at the old rate";
  EXPECT_EQ(stage.rig.Duart().Format(0).baud, 57600u);
  EXPECT_EQ(stage.rig.Duart().TransmitFormat(0).baud, 57600u);
  const auto q = stage.Call(1, 'Q');
  ASSERT_TRUE(Is(q, 1, kA));
  EXPECT_EQ(q->baud, 57600u);
  // A good frame came: the rate stays.
  EXPECT_TRUE(stage.Quiet(2 * kSecond).empty());
  EXPECT_EQ(stage.rig.Duart().Format(0).baud, 57600u);
  const auto back = stage.Call(2, 'B', {0});
  ASSERT_TRUE(Is(back, 2, kA));
  EXPECT_EQ(back->baud, 57600u);
  EXPECT_EQ(stage.rig.Duart().Format(0).baud, 38400u);
  EXPECT_TRUE(Is(stage.Call(3, 'Q'), 3, kA));
}

// No good frame at the new rate: back at 38400 after about a second, with
// the half frame that came meanwhile forgotten.
TEST_F(FastStage, GoesBackTo38400WhenNothingComesAtTheNewRate) {
  ASSERT_TRUE(Is(stage.Call(0, 'B', {1}), 0, kA));
  const uint64_t changed = stage.rig.Cycles();
  const Bytes half = Encode(1, 'P', Program(0x400000, ProgramSlice(0, 4096)));
  stage.rig.Send(Bytes(half.begin(), half.begin() + 20));
  uint64_t back = 0;
  while (back == 0 && stage.rig.Cycles() - changed < 3 * kSecond) {
    stage.rig.RunFor(kSecond / 100);
    if (stage.rig.Duart().Format(0).baud == 38400) back = stage.rig.Cycles();
  }
  ASSERT_NE(back, 0u) << "still at " << stage.rig.Duart().Format(0).baud;
  EXPECT_GT(back - changed, kSecond * 9 / 10);
  EXPECT_LT(back - changed, kSecond * 12 / 10);
  std::printf("back at 38400 after %.3f s\n", double(back - changed) / kSecond);
  const auto q = stage.Call(1, 'Q');
  EXPECT_TRUE(Is(q, 1, kA));
  EXPECT_EQ(q->baud, 38400u);
}

// X: the monitor's command loop at 38400, its vector table as it was, even
// from the fast rate.
TEST_F(FastStage, LeavesForTheMonitor) {
  ASSERT_TRUE(Is(stage.Call(0, 'B', {1}), 0, kA));
  ASSERT_TRUE(Is(stage.Call(1, 'X'), 1, kA));
  EXPECT_EQ(stage.rig.Duart().Format(0).baud, 38400u);
  const uint32_t vbr = stage.rig.Cpu().Vbr();
  EXPECT_EQ(Be32(Bytes(stage.rig.Ram().begin() + vbr + 256, stage.rig.Ram().begin() + vbr + 260), 0),
            stage.vectorBefore);
  stage.rig.Send({0x05, 0x0A, 0x14, 0x28});
  EXPECT_EQ(stage.rig.Reply(1), Bytes{ACK});
  EXPECT_EQ(stage.rig.Sent().back().baud, 38400u);
  // The monitor's own checksum still answers, at IPL 7 with nothing pending.
  stage.rig.SendFrame(0x8A, Range(kFlash, 16));
  EXPECT_EQ(stage.rig.Reply(10).size(), 10u);
  EXPECT_EQ(stage.rig.Cpu().Sr() & 0x0700, 0x0700);
}

// How fast the stage works, in processor clocks per byte, from the last byte
// of a frame to the first of its answer. Programming must outrun the line at
// the fast rate (2778 clocks a character), or the ring fills.
TEST_F(FastStage, ProgramsFasterThanTheLineBringsTheBlocks) {
  constexpr uint64_t kCharacter38400 = 10 * kSecond / 38400;
  constexpr double kCharacter57600 = 10.0 * kSecond / 57600;
  struct Case {
    const char* what;
    char cmd;
    Bytes payload;
    size_t bytes;  // worked on
  } cases[] = {
      {"P raw", 'P', Program(0x440000, ProgramSlice(0, 4096)), 4096},
      {"P LZ4", 'P', ProgramLz4(0x441000, ProgramSlice(4096, 4096)), 4096},
      // The 4 KB of code below in the flash, as a load finds them.
      {"P deflate", 'P', ProgramDeflated(0x442000, 2, 4096, Deflated(ProgramSlice(8192, 4096), ProgramSlice(0, 8192))),
       4096},
      // The same stream, its decoded bytes filtered back: the difference is
      // the filter's.
      {"P deflate filtered", 'P',
       ProgramDeflated(0x443000, 3, 4096, Deflated(ProgramSlice(8192, 4096), ProgramSlice(0, 8192))), 4096},
      {"C", 'C', Range(0x440000, 0x10000), 0x10000},
  };
  for (const Case& c : cases) {
    const Bytes f = Encode(seq, uint8_t(c.cmd), c.payload);
    const uint64_t sent = stage.rig.Cycles();
    stage.rig.Send(f);
    const auto a = stage.Next();
    ASSERT_TRUE(a && a->seq == seq && a->cmd != kF) << c.what;
    ++seq;
    const uint64_t lastIn = sent + (f.size() - 1) * kCharacter38400;
    const double perByte = double(a->cycle - lastIn) / double(c.bytes);
    std::printf("%-6s %5zu bytes in a %4zu-byte frame: %6.1f clocks a byte\n", c.what, c.bytes, f.size(), perByte);
    RecordProperty(c.what, std::to_string(perByte));
    if (c.cmd == 'P') {
      EXPECT_LT(double(a->cycle - lastIn), double(f.size()) * kCharacter57600) << c.what;
    }
  }
}

// Each stage build at its own free RAM and flash end.
class EveryStage : public testing::TestWithParam<StageBuild> {};

TEST_P(EveryStage, RunsAtItsAddresses) {
  const StageBuild& b = GetParam();
  Stage stage(b);
  ASSERT_TRUE(Is(stage.Enter(), 0, kR, {2, 0x40, 0x00, 0x10, 0x00, 0x0F}));
  const Bytes data = ProgramSlice(0, 4096);
  EXPECT_TRUE(Is(stage.Call(0, 'P', ProgramLz4(b.flashEnd - 4096, data)), 0, kA));
  EXPECT_EQ(stage.Cells(b.flashEnd - 4096, 4096), data);
  EXPECT_TRUE(Is(stage.Call(1, 'P', Program(b.flashEnd, {1, 2})), 1, kF, Failure(1, b.flashEnd)));
  EXPECT_TRUE(Is(stage.Call(2, 'C', Range(b.flashEnd - 4096, 4096)), 2, kC, Be32(Crc32(data.data(), data.size()))));
  // The decoder's tables at this build's addresses, matches into the block
  // programmed above.
  const Bytes next = ProgramSlice(4096, 4096);
  EXPECT_TRUE(Is(stage.Call(3, 'P', ProgramDeflated(b.flashEnd - 8192, 2, 4096, Deflated(next))), 3, kA));
  EXPECT_EQ(stage.Cells(b.flashEnd - 8192, 4096), next);
  EXPECT_TRUE(Is(stage.Call(4, 'X'), 4, kA));
  stage.rig.Send({0x05, 0x0A, 0x14, 0x28});
  EXPECT_EQ(stage.rig.Reply(1), Bytes{ACK});
  EXPECT_EQ(stage.rig.Fault(), "");
}

INSTANTIATE_TEST_SUITE_P(Builds, EveryStage, testing::ValuesIn(kStageBuilds),
                         [](const auto& info) { return std::string(info.param.stage); });

}  // namespace
}  // namespace vadra::monitor_test
