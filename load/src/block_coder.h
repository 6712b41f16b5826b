#pragma once
// Chooses how one P frame gives its bytes: the shortest of the forms the
// stage decodes. The deflate forms may copy from the bytes right before the
// block, which the stage reads back from the flash already programmed.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fast_frame.h"

namespace vadra {

// How far back a deflate match may reach.
inline constexpr uint32_t kDeflateHistory = 32768;

struct FastBlock;

class BlockCoder {
 public:
  // `forms`: bit n set when the stage decodes form n.
  explicit BlockCoder(uint8_t forms);
  ~BlockCoder();
  BlockCoder(const BlockCoder&) = delete;
  BlockCoder& operator=(const BlockCoder&) = delete;

  // Sets block.form and block.data for the block.count bytes at `raw`, to be
  // programmed at block.address. `history` are the bytes the flash holds
  // right before block.address when the block is decoded (the last
  // kDeflateHistory of them are used); empty where they are not known.
  void Fill(FastBlock& block, const uint8_t* raw, std::span<const uint8_t> history);

 private:
  bool Deflate(std::span<const uint8_t> bytes, std::span<const uint8_t> history);
  void Lz4(std::span<const uint8_t> bytes);

  uint8_t forms_;
  struct Streams;
  std::unique_ptr<Streams> streams_;
  std::vector<uint8_t> out_;       // the last code made
  std::vector<uint8_t> filtered_;  // the block after the branch filter
};

}  // namespace vadra
