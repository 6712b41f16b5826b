// The one block assembler of the monitor download and ROM programming: where
// each rule ends a block, and that a block's bytes are its records' bytes in
// order from the buffer's first byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vadra/load/block_assembler.h"

namespace vadra {
namespace {

using Rule = BlockAssembler::FirstRecord;

struct Rec {
  uint32_t address;
  uint32_t length;
};
struct Block {
  uint32_t start;
  uint32_t length;
  bool operator==(const Block&) const = default;
};

void PrintTo(const Block& b, std::ostream* os) { *os << "{0x" << std::hex << b.start << ", " << std::dec << b.length << "}"; }

// Each record's bytes are the low byte of their own address, so a block's
// bytes show which records it joined.
std::vector<Block> Assemble(Rule rule, const std::vector<Rec>& records) {
  std::vector<uint8_t> buffer(2048);
  std::vector<Block> blocks;
  BlockAssembler a(buffer.data(), rule, [&](uint32_t start, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) EXPECT_EQ(buffer[i], uint8_t(start + i)) << "block at " << start;
    blocks.push_back({start, length});
    return true;
  });
  for (const Rec& r : records) {
    std::vector<uint8_t> data(r.length);
    for (uint32_t i = 0; i < r.length; ++i) data[i] = uint8_t(r.address + i);
    EXPECT_TRUE(a.Add(r.address, data.data(), r.length));
  }
  EXPECT_TRUE(a.Finish());
  return blocks;
}

std::vector<Rec> Consecutive(uint32_t address, uint32_t length, int count) {
  std::vector<Rec> out;
  for (int i = 0; i < count; ++i) out.push_back({address + uint32_t(i) * length, length});
  return out;
}

struct Case {
  const char* what;
  std::vector<Rec> records;
  std::vector<Block> download;     // FirstRecord::kTested
  std::vector<Block> programming;  // FirstRecord::kUntested
};

TEST(BlockAssembler, EndsBlocksWhereEachRuleSays) {
  const Case cases[] = {
      {"a run of 32-byte records ends once over 220 bytes",
       Consecutive(0x1000, 32, 10), {{0x1000, 224}, {0x10E0, 96}}, {{0x1000, 224}, {0x10E0, 96}}},
      {"a gap ends a block", {{0, 32}, {32, 32}, {100, 32}}, {{0, 64}, {100, 32}}, {{0, 64}, {100, 32}}},
      {"a first record over 220 bytes takes one more record when programming",
       {{0, 250}, {250, 32}, {282, 32}}, {{0, 250}, {250, 64}}, {{0, 282}, {282, 32}}},
      {"a block begun at a gap tests its first record",
       {{0, 32}, {1000, 250}, {1250, 32}}, {{0, 32}, {1000, 250}, {1250, 32}}, {{0, 32}, {1000, 250}, {1250, 32}}},
      {"a block begun after a full one does not test its first record when programming",
       {{0, 200}, {200, 32}, {232, 250}, {482, 10}},
       {{0, 232}, {232, 250}, {482, 10}},
       {{0, 232}, {232, 260}}},
      {"a length-0 record joins the block it follows on",
       {{0, 32}, {32, 0}, {32, 32}}, {{0, 64}}, {{0, 64}}},
      {"nothing in, nothing out", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Assemble(Rule::kTested, c.records), c.download);
    EXPECT_EQ(Assemble(Rule::kUntested, c.records), c.programming);
  }
}

TEST(BlockAssembler, AFailedWriteStopsTheAssembly) {
  std::vector<uint8_t> buffer(1024);
  int writes = 0;
  BlockAssembler a(buffer.data(), Rule::kTested, [&](uint32_t, uint32_t) { return ++writes < 2; });
  const uint8_t data[32] = {};
  EXPECT_TRUE(a.Add(0, data, 32));
  EXPECT_TRUE(a.Add(100, data, 32));   // writes the first block
  EXPECT_FALSE(a.Add(200, data, 32));  // the second write fails
  EXPECT_EQ(writes, 2);
}

}  // namespace
}  // namespace vadra
