// in_inflate on the 68010 interpreter: raw deflate streams from zlib's
// encoder (stored, fixed and dynamic blocks, a dictionary standing in the
// flash below the block) come out as they went in; streams written bit by
// bit, each next to the well-formed one it breaks, are refused; and no
// stream, however damaged, makes the decoder read or write out of bounds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "inflate_rig.h"

namespace vadra::inflate_test {
namespace {

using Bytes = std::vector<uint8_t>;

InflateRig& Rig() {
  static InflateRig rig(ReadFile(VADRA_INFLATE_DECODER));
  return rig;
}

// One run of input at a level and strategy; zlib ends a block where they
// change.
struct Piece {
  size_t bytes;
  int level = 9;
  int strategy = Z_DEFAULT_STRATEGY;
};

// A raw deflate stream of `data` (no header, as the loader writes it), its
// matches free to reach into `dictionary`, the bytes just below it.
Bytes Deflate(const Bytes& data, const Bytes& dictionary = {}, std::vector<Piece> pieces = {}) {
  if (pieces.empty()) pieces.push_back({data.size()});
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, pieces[0].level, Z_DEFLATED, -15, 9, pieces[0].strategy), Z_OK);
  if (!dictionary.empty()) {
    EXPECT_EQ(deflateSetDictionary(&z, dictionary.data(), uInt(dictionary.size())), Z_OK);
  }
  Bytes out(deflateBound(&z, uLong(data.size())) + 64);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  size_t at = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(deflateParams(&z, pieces[i].level, pieces[i].strategy), Z_OK);
    }
    z.next_in = const_cast<uint8_t*>(data.data() + at);
    z.avail_in = uInt(pieces[i].bytes);
    at += pieces[i].bytes;
    EXPECT_EQ(deflate(&z, i + 1 == pieces.size() ? Z_FINISH : Z_NO_FLUSH), i + 1 == pieces.size() ? Z_STREAM_END : Z_OK);
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(g());
  return b;
}

// Words from a small random vocabulary with stray bytes between: matches of
// many lengths and distances.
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
  static const Bytes text = ReadFile(VADRA_INFLATE_PROGRAM_TEXT);
  return text;
}

std::string Difference(const Bytes& got, const Bytes& want) {
  if (got == want) return "";
  const auto m = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  return "first difference at byte " + std::to_string(m.first - got.begin()) + " of " + std::to_string(want.size());
}

// A block for the flash at `address`, and what the flash holds below it.
struct Sample {
  std::string name;
  std::function<Bytes()> data;
  std::function<Bytes()> below = nullptr;  // none: the flash is erased
  std::vector<Piece> pieces = {};
  uint32_t address = kFlash + 0x10000;
};

void PrintTo(const Sample& s, std::ostream* os) { *os << s.name; }

const Sample kSamples[] = {
    {"stored", [] { return Random(4096, 1); }, nullptr, {{4096, 0}}},
    {"fixed", [] { return Wordy(4096, 2); }, nullptr, {{4096, 9, Z_FIXED}}},
    {"dynamic", [] { return Wordy(4096, 3); }},
    {"stored_fixed_dynamic", [] { return Wordy(4096, 4); }, nullptr, {{1000, 0}, {1001, 9, Z_FIXED}, {2095, 9}}},
    {"dynamic_stored_fixed", [] { return Wordy(4096, 5); }, nullptr, {{1501, 9}, {999, 0}, {1596, 6, Z_FIXED}}},
    // Distance 1 and the longest matches.
    {"zeros", [] { return Bytes(4096, 0); }},
    {"two_bytes", [] { return Bytes{0x4E, 0x75}; }},
    // Every match from the flash: the block is what is below it.
    {"the_flash_again", [] { return Wordy(4096, 6); }, [] { return Wordy(4096, 6); }},
    // A match from the flash that runs on into the block's own bytes.
    {"across_the_block_start",
     [] {
       Bytes b;
       while (b.size() < 4096) b.insert(b.end(), {'m', 'o', 'v', 'e', '.', 'l', ' ', '#', '1'});
       b.resize(4096);
       return b;
     },
     [] { return Bytes{'m', 'o', 'v', 'e', '.', 'l', ' ', '#', '1'}; }},
    // The dictionary starts at the flash's first byte: the farthest match
    // reads it.
    {"reaching_the_flash_start", [] { return Wordy(2048, 7); }, [] { return Wordy(30000, 7); }, {},
     kFlash + 30000},
    {"program_text", [] { return Bytes(ProgramText().begin() + 0x48000, ProgramText().begin() + 0x49000); },
     [] { return Bytes(ProgramText().begin() + 0x40000, ProgramText().begin() + 0x48000); }},
};

class ZlibStreams : public testing::TestWithParam<std::tuple<Sample, uint32_t>> {};

TEST_P(ZlibStreams, DecodeToWhatWasEncoded) {
  const auto& [sample, parity] = GetParam();
  if (sample.name == "program_text" && ProgramText().size() < 0x49000)
    GTEST_SKIP() << "no 68000 program text (libc6-m68k-cross)";
  const Bytes data = sample.data(), below = sample.below ? sample.below() : Bytes{};
  std::fill(Rig().Flash(), Rig().Flash() + (kFlashEnd - kFlash), 0xFF);
  std::copy(below.begin(), below.end(), Rig().Flash() + (sample.address - kFlash - below.size()));
  const Bytes stream = Deflate(data, below, sample.pieces);

  const Result r = Rig().Inflate({stream, uint32_t(stream.size()), uint32_t(data.size()), sample.address, parity},
                                 /*carryBefore=*/true);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.problems, std::vector<std::string>{});
  EXPECT_EQ(Difference(r.output, data), "");
}

INSTANTIATE_TEST_SUITE_P(Samples, ZlibStreams, testing::Combine(testing::ValuesIn(kSamples), testing::Values(0u, 1u)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_odd" : "_even");
                         });

// The stage's load: 4 KB blocks of 68000 code, each compressed by zlib at
// level 9 with the 32 KB before it as the dictionary, as the loader does.
TEST(InflateSpeed, ProgramBlocksWithThePrevious32KbInTheFlash) {
  const Bytes& text = ProgramText();
  if (text.size() < 0x60000) GTEST_SKIP() << "no 68000 program text (libc6-m68k-cross)";
  constexpr uint32_t kAt = kFlash + 0x8000;
  uint64_t cycles = 0, in = 0, out = 0;
  for (uint32_t block = 0; block < 32; ++block) {
    const uint32_t from = 0x8000 + block * 0x2000;  // a block, with the 32 KB below it in the flash
    const Bytes data(text.begin() + from, text.begin() + from + 0x1000);
    const Bytes below(text.begin() + from - 0x8000, text.begin() + from);
    std::copy(below.begin(), below.end(), Rig().Flash() + (kAt - kFlash - 0x8000));
    const Bytes stream = Deflate(data, below);
    const Result r = Rig().Inflate({stream, uint32_t(stream.size()), 0x1000, kAt}, true);
    ASSERT_FALSE(r.carry) << "block " << block;
    ASSERT_EQ(r.problems, std::vector<std::string>{});
    ASSERT_EQ(Difference(r.output, data), "") << "block " << block;
    cycles += r.cycles;
    in += stream.size();
    out += data.size();
  }
  const double perByte = double(cycles) / double(out);
  std::printf("inflate: %.1f clocks a byte, stream %.1f%% of the bytes\n", perByte, 100.0 * double(in) / double(out));
  RecordProperty("cycles_per_byte", std::to_string(perByte));
  // The line brings 5760 bytes a second at 57600; at about half that size
  // compressed the stage must decode some 11 KB a second besides taking
  // the line, checking the frames and programming the words.
  EXPECT_LT(perByte, 400.0);
}

// Streams written bit by bit: the first bit of each field lowest, Huffman
// codes their first bit first.
class Bits {
 public:
  Bits& Put(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) Bit((value >> i) & 1);
    return *this;
  }
  Bits& Code(std::pair<uint32_t, int> code) {
    for (int i = code.second - 1; i >= 0; --i) Bit((code.first >> i) & 1);
    return *this;
  }
  Bits& Align() {
    while (n_ % 8) Bit(0);
    return *this;
  }
  Bits& Byte(uint8_t b) { return Align().Put(b, 8); }
  Bytes Done() const { return bytes_; }

 private:
  void Bit(uint32_t b) {
    if (n_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() |= uint8_t(b << (n_ % 8));
    ++n_;
  }
  Bytes bytes_;
  int n_ = 0;
};

std::pair<uint32_t, int> FixedLiteral(int s) {
  if (s < 144) return {0x30 + s, 8};
  if (s < 256) return {0x190 + s - 144, 9};
  if (s < 280) return {s - 256, 7};
  return {0xC0 + s - 280, 8};
}
std::pair<uint32_t, int> FixedDistance(int s) { return {uint32_t(s), 5}; }

// The canonical codes of a code's lengths.
std::vector<std::pair<uint32_t, int>> Canonical(const std::vector<int>& lengths) {
  std::array<int, 16> count{};
  for (int l : lengths) ++count[l];
  count[0] = 0;
  std::array<uint32_t, 16> next{};
  uint32_t code = 0;
  for (int l = 1; l < 16; ++l) next[l] = code = (code + count[l - 1]) << 1;
  std::vector<std::pair<uint32_t, int>> codes;
  for (int l : lengths) codes.push_back({l ? next[l]++ : 0, l});
  return codes;
}

constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A dynamic block's header: the code-length code's lengths (by symbol),
// then the run of code-length symbols (with their extra bits) that gives
// the literal/length and distance lengths.
struct Header {
  std::vector<int> codeLengths;
  std::vector<std::pair<int, int>> run;
  int hlit = 258, hdist = 1;
};

// The header written, and the codes its run gives (as a decoder would read
// them, where the run is well-formed).
struct Codes {
  std::vector<std::pair<uint32_t, int>> literal, distance;
};
Codes PutHeader(Bits& b, const Header& h) {
  int hclen = 19;
  while (hclen > 4 && h.codeLengths[kOrder[hclen - 1]] == 0) --hclen;
  b.Put(1, 1).Put(2, 2).Put(h.hlit - 257, 5).Put(h.hdist - 1, 5).Put(hclen - 4, 4);
  for (int i = 0; i < hclen; ++i) b.Put(h.codeLengths[kOrder[i]], 3);
  const auto cl = Canonical(h.codeLengths);
  std::vector<int> lengths;
  for (const auto& [sym, extra] : h.run) {
    b.Code(cl[sym]);
    if (sym < 16) lengths.push_back(sym);
    if (sym == 16) b.Put(extra, 2), lengths.insert(lengths.end(), 3 + extra, lengths.empty() ? 0 : lengths.back());
    if (sym == 17) b.Put(extra, 3), lengths.insert(lengths.end(), 3 + extra, 0);
    if (sym == 18) b.Put(extra, 7), lengths.insert(lengths.end(), 11 + extra, 0);
  }
  lengths.resize(size_t(h.hlit + h.hdist));
  Codes c;
  c.literal = Canonical({lengths.begin(), lengths.begin() + h.hlit});
  c.distance = Canonical({lengths.begin() + h.hlit, lengths.end()});
  return c;
}

// Literal/length codes: 'a' of 1 bit, 256 and 257 of 2; one distance code
// of 1 bit (symbol 0, distance 1; its other code is missing). The
// code-length code: 2, 16 and 18 of 2 bits, 0 and 1 of 3.
const std::vector<int> kCodeLengths = [] {
  std::vector<int> l(19, 0);
  l[2] = l[16] = l[18] = 2;
  l[0] = l[1] = 3;
  return l;
}();
const std::vector<std::pair<int, int>> kRun = {{18, 86}, {1, 0}, {18, 127}, {18, 9}, {2, 0}, {2, 0}, {1, 0}};

Header WithRun(std::vector<std::pair<int, int>> run) { return {kCodeLengths, std::move(run)}; }

// 'a', then a match of 3 at distance `distanceCode` (1 bit), then the end.
Bytes DynamicAaaa(const Header& h, uint32_t distanceCode = 0) {
  Bits b;
  const Codes c = PutHeader(b, h);
  b.Code(c.literal[97]).Code(c.literal[257]).Code({distanceCode, 1}).Code(c.literal[256]);
  return b.Done();
}

Bytes Fixed(std::initializer_list<int> symbols, bool final = true) {
  Bits b;
  b.Put(final, 1).Put(1, 2);
  for (int s : symbols) b.Code(FixedLiteral(s));
  return b.Code(FixedLiteral(256)).Done();
}
// 'a', then a match of the length symbol (its extra bits 0) at the
// distance symbol's distance (no extra bits, symbols 0 to 3), then the end.
Bytes FixedMatch(int distanceSymbol, int lengthSymbol = 257, int lengthExtraBits = 0) {
  Bits b;
  b.Put(1, 1).Put(1, 2).Code(FixedLiteral('a')).Code(FixedLiteral(lengthSymbol)).Put(0, lengthExtraBits);
  return b.Code(FixedDistance(distanceSymbol)).Code(FixedLiteral(256)).Done();
}
Bytes Cut(Bytes b, size_t n) {
  b.resize(b.size() - n);
  return b;
}
Bytes Stored(std::initializer_list<uint8_t> bytes, uint16_t len, uint16_t nlen, bool final = true) {
  Bits b;
  b.Put(final, 1).Put(0, 2).Byte(uint8_t(len)).Byte(uint8_t(len >> 8)).Byte(uint8_t(nlen)).Byte(uint8_t(nlen >> 8));
  for (uint8_t x : bytes) b.Byte(x);
  return b.Done();
}
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Handmade {
  std::string name;
  Bytes stream;
  uint32_t count;
  std::optional<std::string> decoded;  // none: malformed
  uint32_t address = kFlash + 0x100;   // the flash holds "xy" right below it
};

void PrintTo(const Handmade& h, std::ostream* os) { *os << h.name; }

const Handmade kHandmade[] = {
    {"fixed_literals", Fixed({'a', 'b'}), 2, "ab"},
    {"block_type_3", Bits().Put(1, 1).Put(3, 2).Put(0, 13).Done(), 2, {}},
    {"more_bytes_than_the_count", Fixed({'a', 'b'}), 1, {}},
    {"fewer_bytes_than_the_count", Fixed({'a', 'b'}), 3, {}},
    {"a_byte_after_the_final_block", Join(Fixed({'a', 'b'}), {0x00}), 2, {}},
    {"a_byte_after_a_final_stored_block", Join(Stored({'x', 'y', 'z'}, 3, 0xFFFC), {0x00}), 3, {}},
    {"no_final_block", Fixed({'a', 'b'}, false), 2, {}},
    // The end code (seven 0 bits) runs into a byte the stream lacks.
    {"final_block_cut_in_its_end_code", Cut(Fixed({'a', 'b'}), 1), 2, {}},
    // The stored block's header follows the fixed block's end in its byte.
    {"fixed_then_stored",
     Bits().Put(0, 1).Put(1, 2).Code(FixedLiteral('a')).Code(FixedLiteral(256)).Put(1, 1).Put(0, 2).Byte(2).Byte(0)
         .Byte(0xFD).Byte(0xFF).Byte('b').Byte('c').Done(),
     3, "abc"},
    {"stored", Stored({'x', 'y', 'z'}, 3, 0xFFFC), 3, "xyz"},
    {"stored_length_not_complemented", Stored({'x', 'y', 'z'}, 3, 0xFFFD), 3, {}},
    {"stored_past_the_stream", Stored({'x', 'y', 'z'}, 4, 0xFFFB), 4, {}},
    {"stored_length_cut", Bits().Put(1, 1).Put(0, 2).Byte(3).Byte(0).Byte(0xFC).Done(), 3, {}},
    // As 284 and 285 go on, 286 would be 323 and 6 bits.
    {"length_symbol_286", FixedMatch(0, 286, 6), 324, {}},
    {"length_symbol_285", FixedMatch(0, 285), 259, std::string(259, 'a')},
    {"distance_symbol_30", FixedMatch(30), 4, {}},
    {"distance_1", FixedMatch(0), 4, "aaaa"},
    // Distance 3 at the second byte: the two bytes below the block, then
    // its first.
    {"from_the_flash_into_the_block", FixedMatch(2), 4, "axya"},
    {"from_the_flash_start", FixedMatch(2), 4, "axya", kFlash + 2},
    {"from_below_the_flash", FixedMatch(2), 4, {}, kFlash + 1},
    {"match_past_the_count", FixedMatch(0), 3, {}},
    {"dynamic", DynamicAaaa(WithRun(kRun)), 4, "aaaa"},
    {"dynamic_distance_code_missing", DynamicAaaa(WithRun(kRun), 1), 4, {}},
    // One literal/length code more than there are symbols (zeros), or one
    // distance code more.
    {"dynamic_hlit_287",
     DynamicAaaa({kCodeLengths, {{18, 86}, {1, 0}, {18, 127}, {18, 9}, {2, 0}, {2, 0}, {18, 18}, {1, 0}}, 287, 1}), 4,
     {}},
    {"dynamic_hlit_286",
     DynamicAaaa({kCodeLengths, {{18, 86}, {1, 0}, {18, 127}, {18, 9}, {2, 0}, {2, 0}, {18, 17}, {1, 0}}, 286, 1}), 4,
     "aaaa"},
    {"dynamic_hdist_31",
     DynamicAaaa({kCodeLengths, {{18, 86}, {1, 0}, {18, 127}, {18, 9}, {2, 0}, {2, 0}, {1, 0}, {18, 19}}, 258, 31}), 4,
     {}},
    {"dynamic_hdist_30",
     DynamicAaaa({kCodeLengths, {{18, 86}, {1, 0}, {18, 127}, {18, 9}, {2, 0}, {2, 0}, {1, 0}, {18, 18}}, 258, 30}), 4,
     "aaaa"},
    // A fourth code of 2 bits that no stream uses: the codes before it would
    // still decode.
    {"dynamic_literal_code_oversubscribed",
     DynamicAaaa({kCodeLengths, {{18, 86}, {1, 0}, {18, 127}, {18, 9}, {2, 0}, {2, 0}, {2, 0}, {1, 0}}, 259, 1}), 4,
     {}},
    {"dynamic_code_length_code_oversubscribed",
     DynamicAaaa(Header{[] {
                          std::vector<int> l(19, 0);
                          l[1] = l[2] = l[18] = 1;
                          return l;
                        }(),
                        kRun}),
     4, {}},
    {"dynamic_repeat_with_nothing_before", DynamicAaaa(WithRun({{16, 0}, {18, 83}, {1, 0}, {18, 127}, {18, 9},
                                                                {2, 0}, {2, 0}, {1, 0}})),
     4, {}},
    {"dynamic_repeat_of_the_length_before",
     DynamicAaaa(WithRun({{0, 0}, {16, 3}, {18, 79}, {1, 0}, {18, 127}, {18, 9}, {2, 0}, {2, 0}, {1, 0}})), 4,
     "aaaa"},
    // Two distance codes of 1 bit, and a repeat of the second past them.
    {"dynamic_repeat_past_the_lengths",
     DynamicAaaa({kCodeLengths, {{18, 86}, {1, 0}, {18, 127}, {18, 9}, {2, 0}, {2, 0}, {1, 0}, {16, 0}}, 258, 2}), 4,
     {}},
    {"dynamic_two_distance_codes",
     DynamicAaaa({kCodeLengths, {{18, 86}, {1, 0}, {18, 127}, {18, 9}, {2, 0}, {2, 0}, {1, 0}, {1, 0}}, 258, 2}), 4,
     "aaaa"},
    {"empty", {}, 2, {}},
};

class HandmadeStreams : public testing::TestWithParam<Handmade> {};

TEST_P(HandmadeStreams, DecodeOrAreRefused) {
  const Handmade& h = GetParam();
  std::fill(Rig().Flash(), Rig().Flash() + 0x10000, 0xFF);
  if (h.address >= kFlash + 2) {
    Rig().Flash()[h.address - kFlash - 2] = 'x';
    Rig().Flash()[h.address - kFlash - 1] = 'y';
  }
  const Result r = Rig().Inflate({h.stream, uint32_t(h.stream.size()), h.count, h.address, 1},
                                 /*carryBefore=*/bool(!h.decoded));
  EXPECT_EQ(r.problems, std::vector<std::string>{});
  if (h.decoded) {
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(std::string(r.output.begin(), r.output.end()), *h.decoded);
  } else {
    EXPECT_TRUE(r.carry);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, HandmadeStreams, testing::ValuesIn(kHandmade),
                         [](const auto& info) { return info.param.name; });

// A real stream cut short anywhere is refused; a damaged one may decode to
// something, but never reads or writes out of bounds, and always returns.
class DamagedStreams : public testing::Test {
 protected:
  const Bytes data = Wordy(1024, 11);
  const Bytes below = Wordy(2048, 11);
  const Bytes stream = Deflate(data, below, {{300, 9}, {200, 0}, {524, 9, Z_FIXED}});
  static constexpr uint32_t kAt = kFlash + 0x1000;

  void SetUp() override {
    std::fill(Rig().Flash(), Rig().Flash() + 0x2000, 0xFF);
    std::copy(below.begin(), below.end(), Rig().Flash() + (kAt - kFlash - below.size()));
  }
};

TEST_F(DamagedStreams, EveryTruncationIsRefused) {
  ASSERT_FALSE(Rig().Inflate({stream, uint32_t(stream.size()), uint32_t(data.size()), kAt}, true).carry);
  for (uint32_t n = 0; n < stream.size(); ++n) {
    const Result r = Rig().Inflate({stream, n, uint32_t(data.size()), kAt}, false);
    EXPECT_TRUE(r.carry) << "cut to " << n;
    EXPECT_EQ(r.problems, std::vector<std::string>{}) << "cut to " << n;
  }
}

TEST_F(DamagedStreams, ChangedBytesStayInBounds) {
  std::mt19937 g(12);
  for (int i = 0; i < 300; ++i) {
    Bytes bad = stream;
    for (int k = 0; k <= i % 3; ++k) bad[g() % bad.size()] = uint8_t(g());
    // Near the flash's start, so that a changed distance may reach below it.
    const Result r = Rig().Inflate({bad, uint32_t(bad.size()), uint32_t(data.size()), kAt, uint32_t(i % 2)}, i % 2);
    EXPECT_EQ(r.problems, std::vector<std::string>{}) << "case " << i;
  }
}

// A frame's worth of empty blocks ahead of the data: the stage must still
// answer in a fraction of a second, not rebuild the fixed codes' tables for
// each (some 40 k clocks a time).
TEST(InflateSpeed, EmptyFixedBlocksCostLittle) {
  Bits b;
  for (int i = 0; i < 3000; ++i) b.Put(0, 1).Put(1, 2).Code(FixedLiteral(256));
  b.Put(1, 1).Put(1, 2).Code(FixedLiteral('a')).Code(FixedLiteral('b')).Code(FixedLiteral(256));
  const Bytes s = b.Done();
  const Result r = Rig().Inflate({s, uint32_t(s.size()), 2, kFlash + 0x100}, true);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.problems, std::vector<std::string>{});
  EXPECT_EQ(r.output, (Bytes{'a', 'b'}));
  EXPECT_LT(r.cycles, 4'000'000u);
}

}  // namespace
}  // namespace vadra::inflate_test
