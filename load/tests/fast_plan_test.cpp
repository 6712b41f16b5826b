// What fast mode sends for a ROM file, checked by playing the plan on a
// model flash: the sectors it erases, the blocks it programs (decoded as the
// stage decodes them) and the CRC it expects of each sector must leave the
// flash holding the file's bytes, 0xFF around them in the sectors the file
// touches, and every other sector as it was.
#include <gtest/gtest.h>
#include <lz4.h>
#include <zlib.h>

#include <bit>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bitwise_crc32.h"
#include "block_coder.h"
#include "branch_filter.h"
#include "fast_plan.h"

namespace vadra {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBase = 0x400000;
constexpr uint32_t k512K = 0x80000;
constexpr uint32_t k2M = 0x200000;
// What the flash held before: anything but 0xFF.
constexpr uint8_t kOld = 0x5A;

uint32_t ReferenceCrc(const uint8_t* p, size_t n) { return BitwiseCrc32(p, n); }

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes b(n);
  for (uint8_t& x : b) x = static_cast<uint8_t>(random());
  return b;
}

struct Piece {
  uint32_t address;
  Bytes bytes;
};

RomImage Image(const std::vector<Piece>& pieces, RomPath path = RomPath::kRecords) {
  RomImage rom;
  rom.romPath = path;
  int line = 1;
  for (const Piece& p : pieces) {
    // Records of at most 64 KB - 1, as a file holds them.
    for (size_t at = 0; at < p.bytes.size(); at += 0x8000) {
      const size_t n = std::min<size_t>(0x8000, p.bytes.size() - at);
      rom.records.push_back({uint32_t(p.address + at), uint32_t(rom.bytes.size()), uint16_t(n), line++});
      rom.bytes.insert(rom.bytes.end(), p.bytes.begin() + at, p.bytes.begin() + at + n);
    }
  }
  return rom;
}

// Inflates a deflate form's data as the stage does: matches further back
// than the block read the flash as it stands, up to 32 KB before the block
// and not below the flash.
Bytes Inflate(const FastBlock& b, const Bytes& flash) {
  const uint32_t offset = b.address - kBase;
  const uint32_t from = offset - std::min(offset, kDeflateHistory);
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  if (offset > from) inflateSetDictionary(&z, flash.data() + from, offset - from);
  Bytes out(b.count + 1);
  z.next_in = const_cast<Bytef*>(b.data.data());
  z.avail_in = static_cast<uInt>(b.data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << (z.msg ? z.msg : "");
  EXPECT_EQ(z.avail_in, 0u) << "the stream ends with the data";
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  EXPECT_EQ(out.size(), b.count);
  out.resize(b.count);
  if (b.form == kFormDeflateFiltered) UnfilterBranches(out, b.address);
  return out;
}

// Plays the plan on a flash that held kOld everywhere, checking each frame
// as the stage would, and returns the flash afterwards.
Bytes Play(const FastPlan& plan, uint32_t flashSize, uint32_t blockSize, uint8_t forms = kFormsOfFirstHello) {
  Bytes flash(flashSize, kOld);
  uint64_t raw = 0, sent = 0;
  size_t blocks = 0;
  uint32_t lastEnd = 0;
  for (const FastSectorPlan& s : plan.sectors) {
    EXPECT_GE(s.sector.first, lastEnd) << "sectors in address order, each once";
    lastEnd = s.sector.first + s.sector.size;
    EXPECT_LE(uint64_t{lastEnd}, uint64_t{kBase} + flashSize);
    std::fill(flash.begin() + (s.sector.first - kBase), flash.begin() + (lastEnd - kBase), 0xFF);
    uint32_t blockEnd = s.sector.first;
    for (const FastBlock& b : s.blocks) {
      SCOPED_TRACE(testing::Message() << "block at 0x" << std::hex << b.address);
      EXPECT_EQ(b.address % 2, 0u);
      EXPECT_EQ(b.count % 2, 0u);
      EXPECT_GE(b.count, kMinProgramCount);
      EXPECT_LE(b.count, blockSize);
      EXPECT_GE(b.address, blockEnd) << "blocks in address order, none overlapping";
      blockEnd = b.address + b.count;
      EXPECT_LE(blockEnd, lastEnd) << "inside its sector";
      EXPECT_EQ((b.address - s.sector.first) / blockSize, (blockEnd - 1 - s.sector.first) / blockSize)
          << "inside one window of the block size";
      EXPECT_LE(ProgramPayload(b.address, b.form, b.count, b.data.data(), b.data.size()).size(), kMaxStreamPayload);
      Bytes decoded(b.count);
      EXPECT_TRUE((forms >> b.form) & 1) << "a form the stage decodes";
      if (b.form == kFormDeflate || b.form == kFormDeflateFiltered) {
        EXPECT_LT(b.data.size(), b.count);
        decoded = Inflate(b, flash);
      } else if (b.form == kFormLz4) {
        EXPECT_LT(b.data.size(), b.count);
        const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(b.data.data()),
                                          reinterpret_cast<char*>(decoded.data()), int(b.data.size()), b.count);
        EXPECT_EQ(n, b.count);
      } else {
        EXPECT_EQ(b.form, kFormRaw);
        EXPECT_EQ(b.data.size(), b.count);
        decoded = b.data;
      }
      // Programming clears bits only; the block must not be all erased cells.
      EXPECT_NE(std::count(decoded.begin(), decoded.end(), 0xFF), b.count);
      for (size_t i = 0; i < decoded.size() && b.address + i < lastEnd; ++i) flash[b.address - kBase + i] &= decoded[i];
      raw += b.count;
      sent += b.data.size();
      ++blocks;
    }
  }
  EXPECT_EQ(plan.rawBytes, raw);
  EXPECT_EQ(plan.sentBytes, sent);
  EXPECT_EQ(plan.blockCount, blocks);
  return flash;
}

// Code-like bytes that repeat within and between blocks, with runs of 0xFF.
Bytes Patterned(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = (i % 96) < 40 ? 0xFF : static_cast<uint8_t>(i * 7 % 61);
  return b;
}

// A run of 0xFF right after the sector's first byte: the nearest copy of
// it would lie in the sector before.
Bytes AfterAGap() {
  Bytes b(0x400, 0xFF);
  b[0] = 0x01;
  b[0x3FF] = 0x02;
  return b;
}

struct PlanCase {
  const char* what;
  std::vector<Piece> pieces;
  std::vector<uint32_t> erased;  // first addresses of the sectors the plan erases
  uint32_t flashSize = k512K;
  uint32_t blockSize = kFastBlockSize;
  RomPath path = RomPath::kRecords;
};

std::vector<PlanCase> PlanCases() {
  const Bytes ones(0x1000, 0xFF);
  Bytes sparse(0x3000, 0xFF);  // three windows: data, only 0xFF, data
  sparse[0x10] = 1;
  sparse[0x2FF0] = 2;
  return {
      {"one record inside one sector", {{0x400100, Random(64, 1)}}, {0x400000}},
      {"across the first boot-block edge", {{0x403FF0, Random(32, 2)}}, {0x400000, 0x404000}},
      {"across the 8 KB sectors' edge", {{0x405FFE, Random(4, 3)}}, {0x404000, 0x406000}},
      {"across the 32 KB sector's first edge", {{0x407F00, Random(0x200, 4)}}, {0x406000, 0x408000}},
      {"across the first 64 KB sector's edge", {{0x40FFFF, Random(2, 5)}}, {0x408000, 0x410000}},
      {"odd start and end, in two windows", {{0x400FFF, Random(3, 6)}, {0x420101, Random(1, 7)}},
       {0x400000, 0x420000}},
      {"a window of only 0xFF is left out, its sector still erased", {{0x400000, Random(16, 8)}, {0x430000, ones}},
       {0x400000, 0x430000}},
      {"0xFF between data in one sector", {{0x440000, sparse}}, {0x440000}},
      {"compressible and random data, small blocks", {{0x410000, Bytes(0x2000, 0)}, {0x412000, Random(0x1000, 9)}},
       {0x410000}, k512K, 512},
      {"the whole of a 512 KB flash", {{0x400000, Random(k512K, 10)}},
       {0x400000, 0x404000, 0x406000, 0x408000, 0x410000, 0x420000, 0x430000, 0x440000, 0x450000, 0x460000,
        0x470000}},
      {"bytes outside the flash are ignored",
       {{0x3FFFF8, Random(16, 11)}, {0x47FFF8, Random(16, 12)}, {0x100, Random(8, 13)}},
       {0x400000, 0x470000}},
      {"the flat path's records, a 2 MB flash", {{0x400000, Random(0x100, 14)}, {0x47FF00, Random(0x100, 15)}},
       {0x400000, 0x470000}, k2M, kFastBlockSize, RomPath::kFlat},
      {"a block size off the range is taken into it", {{0x400000, Random(0x1000, 16)}}, {0x400000}, k512K, 1000},
      {"an empty file", {}, {}},
      // Copies from the sector before the gap would read what the untouched
      // sector holds, not the 0xFF of the file's picture.
      {"a sector the file leaves out between two it touches",
       {{0x403000, Patterned(0x1000)}, {0x406000, AfterAGap()}}, {0x400000, 0x406000}},
      {"repeats across sectors that follow on", {{0x404000, Patterned(0x4000)}}, {0x404000, 0x406000}},
  };
}

constexpr uint8_t kEveryForm = 0x0F;

// The stage's forms, and whether the blocks may copy from the flash before them.
const FastCoding kCodings[] = {{kFormsOfFirstHello, true}, {kEveryForm, true}, {kEveryForm, false}};

TEST(FastPlan, LeavesTheFlashAsTheFileAndItsSectorsSay) {
  for (const FastCoding& coding : kCodings)
  for (const PlanCase& c : PlanCases()) {
    SCOPED_TRACE(testing::Message() << c.what << ", forms " << int(coding.forms) << ", history " << coding.history);
    const RomImage rom = Image(c.pieces, c.path);
    const FastPlan plan = MakeFastPlan(rom, kBase, c.flashSize, c.blockSize, coding);

    std::vector<uint32_t> erased;
    for (const FastSectorPlan& s : plan.sectors) {
      erased.push_back(s.sector.first);
      const FlashSector holding = SectorHolding(kBase, s.sector.first);
      EXPECT_EQ(s.sector.first, holding.first);
      EXPECT_EQ(s.sector.size, holding.size);
    }
    EXPECT_EQ(erased, c.erased);

    // The file's picture: its bytes in the flash, 0xFF in the sectors it
    // touches, the old contents elsewhere.
    Bytes want(c.flashSize, kOld);
    for (const FastSectorPlan& s : plan.sectors) {
      std::fill(want.begin() + (s.sector.first - kBase), want.begin() + (s.sector.first + s.sector.size - kBase), 0xFF);
    }
    for (const Piece& p : c.pieces) {
      for (size_t i = 0; i < p.bytes.size(); ++i) {
        const uint64_t a = uint64_t{p.address} + i;
        if (a >= kBase && a < uint64_t{kBase} + c.flashSize) want[a - kBase] = p.bytes[i];
      }
    }
    const uint32_t usedBlock = c.blockSize == 1000 ? 512 : c.blockSize;
    const Bytes flash = Play(plan, c.flashSize, usedBlock, coding.forms);
    EXPECT_TRUE(flash == want) << "the flash differs from the file's picture";
    for (const FastSectorPlan& s : plan.sectors) {
      EXPECT_EQ(s.crc, ReferenceCrc(want.data() + (s.sector.first - kBase), s.sector.size))
          << std::hex << s.sector.first;
    }
  }
}

TEST(FastPlan, BlocksAreTrimmedToWholeWordsAndCompressedWhenShorter) {
  const Bytes data = {0x11, 0x22, 0x33};
  const FastPlan odd = MakeFastPlan(Image({{0x400101, data}}), kBase, k512K);
  ASSERT_EQ(odd.sectors.size(), 1u);
  ASSERT_EQ(odd.sectors[0].blocks.size(), 1u);
  const FastBlock& b = odd.sectors[0].blocks[0];
  EXPECT_EQ(b.address, 0x400100u);
  EXPECT_EQ(b.form, kFormRaw);
  EXPECT_EQ(b.data, (Bytes{0xFF, 0x11, 0x22, 0x33}));

  const FastPlan zeros = MakeFastPlan(Image({{0x410000, Bytes(0x10000, 0)}}), kBase, k512K);
  ASSERT_EQ(zeros.sectors.size(), 1u);
  EXPECT_EQ(zeros.blockCount, 16u);
  EXPECT_EQ(zeros.rawBytes, 0x10000u);
  for (const FastBlock& z : zeros.sectors[0].blocks) EXPECT_EQ(z.form, kFormLz4);
  EXPECT_LT(zeros.sentBytes, zeros.rawBytes / 50);
}

// The line's losses choose the block size: the largest on a clean line, and
// smaller ones the more the line spoils, never outside the stage's range.
TEST(FastPlan, BlockSizeFallsAsTheLineLosesMore) {
  EXPECT_EQ(BlockSizeForLoss(0, 0.58), kFastBlockSize);
  EXPECT_EQ(BlockSizeForLoss(1e-6, 0.58), kFastBlockSize) << "one character in a million costs 4 KB frames little";
  EXPECT_LE(BlockSizeForLoss(1e-3, 0.58), 256u) << "most 4 KB frames are spoiled at one in a thousand";
  EXPECT_LT(BlockSizeForLoss(1e-3, 1.0), BlockSizeForLoss(1e-4, 1.0));
  EXPECT_EQ(BlockSizeForLoss(0.2, 1.0), kSmallestFastBlockSize);
  uint32_t before = kFastBlockSize;
  for (double p = 1e-7; p < 0.5; p *= 1.5) {
    const uint32_t size = BlockSizeForLoss(p, 0.6);
    EXPECT_LE(size, before) << p;
    EXPECT_GE(size, kSmallestFastBlockSize) << p;
    EXPECT_TRUE(std::has_single_bit(size)) << p;
    before = size;
  }
}

}  // namespace
}  // namespace vadra
