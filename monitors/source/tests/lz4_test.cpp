// lz_decode on the 68010 interpreter: blocks from liblz4's high-compression
// encoder come out as they went in, at either parity of block and output,
// and malformed blocks are refused with nothing read past the block and
// nothing written outside the output.
#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "lz4_rig.h"

namespace vadra::lz4_test {
namespace {

using Bytes = std::vector<uint8_t>;

Lz4Rig& Rig() {
  static Lz4Rig rig(ReadFile(VADRA_LZ4_DECODER));
  return rig;
}

Bytes Compress(const Bytes& src) {
  Bytes dst(size_t(LZ4_compressBound(int(src.size()))));
  const int n = LZ4_compress_HC(reinterpret_cast<const char*>(src.data()), reinterpret_cast<char*>(dst.data()),
                                int(src.size()), int(dst.size()), LZ4HC_CLEVEL_MAX);
  dst.resize(size_t(n));
  return dst;
}

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(g());
  return b;
}

Bytes Periodic(size_t period, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(0x31 + i % period);
  return b;
}

// Random bytes, then their first `length` bytes again, then random bytes:
// one match of that length at an offset of `gap`.
Bytes OneMatch(size_t gap, size_t length) {
  Bytes b = Random(gap, 7);
  b.insert(b.end(), b.begin(), b.begin() + ptrdiff_t(length));
  Bytes tail = Random(16, 8);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// Words from a small random vocabulary with stray bytes between: matches of
// many lengths and offsets, as in text.
Bytes Wordy(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::vector<Bytes> words;
  for (int i = 0; i < 24; ++i) words.push_back(Random(3 + g() % 12, g()));
  Bytes b;
  while (b.size() < n) {
    if (g() % 4 == 0) b.push_back(uint8_t(g()));
    const Bytes& w = words[g() % words.size()];
    b.insert(b.end(), w.begin(), w.end());
  }
  b.resize(n);
  return b;
}

// The .text of the m68k C library: real 68000 code. Empty when the package
// holding it is not installed.
const Bytes& ProgramText() {
  static const Bytes text = ReadFile(VADRA_LZ4_PROGRAM_TEXT);
  return text;
}

Bytes ProgramSlice(size_t offset, size_t n) {
  const Bytes& t = ProgramText();
  if (t.size() < offset + n) return {};
  return Bytes(t.begin() + ptrdiff_t(offset), t.begin() + ptrdiff_t(offset + n));
}

// Where two outputs first differ, for a readable failure on 4 KB or 1 MB.
std::string Difference(const Bytes& got, const Bytes& want) {
  if (got == want) return "";
  const auto m = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  const size_t at = size_t(m.first - got.begin());
  return "first difference at byte " + std::to_string(at) + " of " + std::to_string(want.size());
}

struct Sample {
  std::string name;
  std::function<Bytes()> make;
};

const Sample kSamples[] = {
    // Literal counts around the nibble's 15 and the first extra byte's 255.
    {"random_1", [] { return Random(1, 1); }},
    {"random_15", [] { return Random(15, 2); }},
    {"random_16", [] { return Random(16, 3); }},
    {"random_270", [] { return Random(270, 4); }},
    {"random_4096", [] { return Random(4096, 5); }},
    // Offset 1: one match nearly the block's length.
    {"zeros_4096", [] { return Bytes(4096, 0); }},
    // Offsets 2 and 3 are copied from further back after their first bytes;
    // an odd offset of 5 keeps source and destination of opposite parity.
    {"period_2", [] { return Periodic(2, 4096); }},
    {"period_3", [] { return Periodic(3, 4096); }},
    {"period_5", [] { return Periodic(5, 4096); }},
    // Match lengths of 15 + 4 (an extra byte of 0) and 15 + 255 + 4.
    {"match_19_at_300", [] { return OneMatch(300, 19); }},
    {"match_274_at_301", [] { return OneMatch(301, 274); }},
    // An offset above 32767 is still a step back, not forward.
    {"match_300_at_40000", [] { return OneMatch(40000, 300); }},
    {"wordy_4096", [] { return Wordy(4096, 9); }},
    {"program_0", [] { return ProgramSlice(0, 4096); }},
    {"program_40000", [] { return ProgramSlice(0x40000, 4096); }},
    {"program_9A3F7", [] { return ProgramSlice(0x9A3F7, 4096); }},
    {"program_10E000", [] { return ProgramSlice(0x10E000, 4096); }},
    // A flash image's last block: code, then the erased fill.
    {"program_then_ff", [] {
       Bytes b = ProgramSlice(0x20000, 1000);
       if (!b.empty()) b.resize(4096, 0xFF);
       return b;
     }},
    // A match longer than one dbf counts in long words.
    {"zeros_1100000", [] { return Bytes(1100000, 0); }},
};

struct Parity {
  std::string name;
  uint32_t block, output;
};

void PrintTo(const Sample& s, std::ostream* os) { *os << s.name; }
void PrintTo(const Parity& p, std::ostream* os) { *os << p.name; }

const Parity kParities[] = {{"even_even", 0, 0}, {"odd_block", 1, 0}, {"odd_output", 0, 1}, {"odd_odd", 1, 1}};

class EncoderBlocks : public testing::TestWithParam<std::tuple<Sample, Parity>> {};

TEST_P(EncoderBlocks, DecodeToWhatWasEncoded) {
  const auto& [sample, parity] = GetParam();
  const Bytes src = sample.make();
  if (src.empty()) GTEST_SKIP() << "no 68000 program text (libc6-m68k-cross) to take blocks from";
  const Bytes block = Compress(src);
  ASSERT_FALSE(block.empty());

  const Result r = Rig().Decode({block, uint32_t(block.size()), uint32_t(src.size()), parity.block, parity.output},
                                /*carryBefore=*/true);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.problems, std::vector<std::string>{});
  EXPECT_EQ(Difference(r.output, src), "");
  RecordProperty("cycles_per_byte", std::to_string(double(r.cycles) / double(src.size())));
}

INSTANTIATE_TEST_SUITE_P(Samples, EncoderBlocks, testing::Combine(testing::ValuesIn(kSamples), testing::ValuesIn(kParities)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

// One literal run longer than one dbf counts, in bytes (source and output
// of opposite parity) or in long words: the encoder would break it up.
class OneLongLiteralRun : public testing::TestWithParam<Parity> {};

TEST_P(OneLongLiteralRun, DecodesWhole) {
  const Bytes src = Random(600000, 6);
  Bytes block{0xF0};
  block.insert(block.end(), (src.size() - 15) / 255, 0xFF);
  block.push_back(uint8_t((src.size() - 15) % 255));
  block.insert(block.end(), src.begin(), src.end());

  const Result r = Rig().Decode({block, uint32_t(block.size()), uint32_t(src.size()), GetParam().block,
                                 GetParam().output},
                                /*carryBefore=*/true);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.problems, std::vector<std::string>{});
  EXPECT_EQ(Difference(r.output, src), "");
}

INSTANTIATE_TEST_SUITE_P(Parities, OneLongLiteralRun, testing::ValuesIn(kParities),
                         [](const auto& info) { return info.param.name; });

// Blocks written out by hand, each next to the well-formed one it breaks.
struct Handmade {
  std::string name;
  Bytes block;
  std::optional<uint32_t> length;  // d0 when shorter than the block
  uint32_t expected;
  std::optional<std::string> decoded;  // none: malformed
};

const Bytes kRepeatA{0x10, 'a', 0x01, 0x00, 0x00};  // "a", then 4 more from 1 back

const Handmade kHandmade[] = {
    {"offset_1", {0x10, 'a', 0x01, 0x00, 0x50, 'b', 'c', 'd', 'e', 'f'}, {}, 10, "aaaaabcdef"},
    {"offset_reaching_the_first_byte", {0x20, 'a', 'b', 0x02, 0x00, 0x50, 'c', 'd', 'e', 'f', 'g'}, {}, 11,
     "abababcdefg"},
    {"offset_0", {0x10, 'a', 0x00, 0x00, 0x50, 'b', 'c', 'd', 'e', 'f'}, {}, 10, {}},
    {"offset_1_before_the_output", {0x10, 'a', 0x02, 0x00, 0x50, 'b', 'c', 'd', 'e', 'f'}, {}, 10, {}},
    {"offset_FFFF_before_the_output", {0x10, 'a', 0xFF, 0xFF, 0x50, 'b', 'c', 'd', 'e', 'f'}, {}, 10, {}},
    {"literals_fill_the_output", {0x50, 'a', 'b', 'c', 'd', 'e'}, {}, 5, "abcde"},
    {"literals_past_the_output", {0x50, 'a', 'b', 'c', 'd', 'e'}, {}, 4, {}},
    {"literals_past_the_block", {0x50, 'a', 'b', 'c', 'd', 'e'}, 5, 5, {}},
    {"match_fills_the_output", kRepeatA, {}, 5, "aaaaa"},
    {"match_past_the_output", kRepeatA, {}, 4, {}},
    {"fewer_bytes_than_the_output", kRepeatA, {}, 6, {}},
    {"ends_after_a_match", kRepeatA, 4, 5, {}},
    {"half_an_offset", kRepeatA, 3, 5, {}},
    {"literal_length_extended", {0xF0, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o'},
     {}, 15, "abcdefghijklmno"},
    {"literal_length_runs_off_the_block", {0xF0, 0xFF, 0xFF, 0x00}, 3, 15 + 510, {}},
    {"match_length_extended", {0x1F, 'a', 0x01, 0x00, 0xFF, 0x00, 0x00}, {}, 1 + 15 + 255 + 4,
     std::string(275, 'a')},
    {"match_length_runs_off_the_block", {0x1F, 'a', 0x01, 0x00, 0xFF, 0x00, 0x00}, 5, 275, {}},
    {"empty_output", {0x00}, {}, 0, ""},
    {"empty_block", {0x00}, 0, 0, {}},
};

void PrintTo(const Handmade& h, std::ostream* os) { *os << h.name; }

class HandmadeBlocks : public testing::TestWithParam<Handmade> {};

TEST_P(HandmadeBlocks, DecodeOrAreRefused) {
  const Handmade& h = GetParam();
  const Result r = Rig().Decode({h.block, h.length.value_or(uint32_t(h.block.size())), h.expected, 1, 0},
                                /*carryBefore=*/!h.decoded);
  EXPECT_EQ(r.problems, std::vector<std::string>{});
  if (h.decoded) {
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(std::string(r.output.begin(), r.output.end()), *h.decoded);
  } else {
    EXPECT_TRUE(r.carry);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, HandmadeBlocks, testing::ValuesIn(kHandmade),
                         [](const auto& info) { return info.param.name; });

// A real block cut short anywhere, or given the wrong size, is refused; a
// damaged one may decode to something, but never reads or writes out of
// bounds.
class DamagedBlocks : public testing::Test {
 protected:
  const Bytes src = [] {
    Bytes b = Wordy(1024, 11);
    b.resize(1400, 0);
    return b;
  }();
  const Bytes block = Compress(src);
};

TEST_F(DamagedBlocks, EveryTruncationIsRefused) {
  for (uint32_t n = 0; n < block.size(); ++n) {
    const Result r = Rig().Decode({block, n, uint32_t(src.size()), 0, 0}, false);
    EXPECT_TRUE(r.carry) << "cut to " << n;
    EXPECT_EQ(r.problems, std::vector<std::string>{}) << "cut to " << n;
  }
}

TEST_F(DamagedBlocks, AnyOtherOutputSizeIsRefused) {
  for (uint32_t expected : {0u, 1u, uint32_t(src.size()) - 1, uint32_t(src.size()) + 1, 4096u}) {
    const Result r = Rig().Decode({block, uint32_t(block.size()), expected, 0, 0}, false);
    EXPECT_TRUE(r.carry) << expected;
    EXPECT_EQ(r.problems, std::vector<std::string>{}) << expected;
  }
}

TEST_F(DamagedBlocks, ChangedBytesStayInBounds) {
  std::mt19937 g(12);
  for (int i = 0; i < 400; ++i) {
    Bytes bad = block;
    for (int k = 0; k <= i % 3; ++k) bad[g() % bad.size()] = uint8_t(g());
    const Result r = Rig().Decode({bad, uint32_t(bad.size()), uint32_t(src.size()), 1, 1}, i % 2);
    EXPECT_EQ(r.problems, std::vector<std::string>{}) << "case " << i;
  }
}

}  // namespace
}  // namespace vadra::lz4_test
