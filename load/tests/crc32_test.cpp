// The CRC-32 of our monitor's checksum and the fast stage: zlib's, taken in
// pieces as well as whole.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bitwise_crc32.h"
#include "crc32.h"

namespace vadra {
namespace {



TEST(Crc32, KnownValues) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
  const std::vector<uint8_t> erased(0x4000, 0xFF);
  EXPECT_EQ(Crc32(erased.data(), erased.size()), BitwiseCrc32(erased.data(), erased.size()));
}

TEST(Crc32, PiecesContinueTheWholeAndMatchTheBitwiseSum) {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(1000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  const uint32_t whole = BitwiseCrc32(bytes.data(), bytes.size());
  EXPECT_EQ(Crc32(bytes.data(), bytes.size()), whole);
  for (size_t split : {size_t{0}, size_t{1}, size_t{3}, size_t{500}, size_t{999}, size_t{1000}}) {
    EXPECT_EQ(Crc32(bytes.data() + split, bytes.size() - split, Crc32(bytes.data(), split)), whole) << split;
  }
}

}  // namespace
}  // namespace vadra
