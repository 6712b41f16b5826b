#include "fast_plan.h"

#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <bit>
#include <map>
#include <memory>

#include "crc32.h"

namespace vadra {

namespace {

// A record's bytes inside the flash.
struct Span {
  uint32_t address;
  const uint8_t* data;
  uint32_t length;
};

struct SectorWork {
  FlashSector sector;
  std::vector<size_t> spans;  // in file order: a later record's bytes are the ones kept
};

uint32_t UsableBlockSize(uint32_t blockSize) {
  return std::bit_floor(std::clamp(blockSize, kSmallestFastBlockSize, kFastBlockSize));
}

class Compressor {
 public:
  Compressor() : state_(std::make_unique<LZ4_streamHC_t>()) {}

  // Form 1 when the LZ4 block is shorter than the bytes, else form 0.
  void Fill(FastBlock& block, const uint8_t* raw) {
    const int n = block.count;
    out_.resize(static_cast<size_t>(LZ4_compressBound(n)));
    const int packed = LZ4_compress_HC_extStateHC(state_.get(), reinterpret_cast<const char*>(raw),
                                                  reinterpret_cast<char*>(out_.data()), n,
                                                  static_cast<int>(out_.size()), LZ4HC_CLEVEL_MAX);
    if (packed > 0 && packed < n) {
      block.form = kFormLz4;
      block.data.assign(out_.begin(), out_.begin() + packed);
    } else {
      block.form = kFormRaw;
      block.data.assign(raw, raw + n);
    }
  }

 private:
  std::unique_ptr<LZ4_streamHC_t> state_;
  std::vector<uint8_t> out_;
};

}  // namespace

FastPlan MakeFastPlan(const RomImage& rom, uint32_t flashBase, uint32_t flashSize, uint32_t blockSize) {
  blockSize = UsableBlockSize(blockSize);
  const uint64_t flashEnd = uint64_t{flashBase} + flashSize;

  std::vector<Span> spans;
  std::map<uint32_t, SectorWork> touched;
  for (const RomRecord& r : rom.records) {
    if (r.length == 0 || uint64_t{r.offset} + r.length > rom.bytes.size()) continue;
    const uint64_t first = std::max<uint64_t>(r.address, flashBase);
    const uint64_t end = std::min<uint64_t>(uint64_t{r.address} + r.length, flashEnd);
    if (first >= end) continue;
    spans.push_back({uint32_t(first), rom.Data(r) + (first - r.address), uint32_t(end - first)});
    for (uint64_t at = first; at < end;) {
      FlashSector s = SectorHolding(flashBase, uint32_t(at));
      s.size = uint32_t(std::min<uint64_t>(uint64_t{s.first} + s.size, flashEnd) - s.first);
      SectorWork& work = touched.try_emplace(s.first, SectorWork{s, {}}).first->second;
      work.spans.push_back(spans.size() - 1);
      at = uint64_t{s.first} + s.size;
    }
  }

  FastPlan plan;
  Compressor compressor;
  std::vector<uint8_t> picture;
  for (const auto& [first, work] : touched) {
    const FlashSector& sector = work.sector;
    picture.assign(sector.size, 0xFF);
    for (size_t i : work.spans) {
      const Span& s = spans[i];
      const uint64_t from = std::max<uint64_t>(s.address, sector.first);
      const uint64_t to = std::min<uint64_t>(uint64_t{s.address} + s.length, uint64_t{sector.first} + sector.size);
      std::copy(s.data + (from - s.address), s.data + (to - s.address), picture.begin() + (from - sector.first));
    }

    FastSectorPlan out{sector, Crc32(picture.data(), picture.size()), {}};
    for (uint32_t window = 0; window < sector.size; window += blockSize) {
      const auto begin = picture.begin() + window;
      const auto end = picture.begin() + std::min(window + blockSize, sector.size);
      const auto isData = [](uint8_t b) { return b != 0xFF; };
      const auto firstData = std::find_if(begin, end, isData);
      if (firstData == end) continue;
      const auto lastData =
          std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(firstData), isData);
      // Whole words: the sector begins on one, and a byte added at either
      // end is a 0xFF next to the first or last data byte.
      const uint32_t from = uint32_t(firstData - picture.begin()) & ~1u;
      const uint32_t to = std::min<uint32_t>((uint32_t(lastData.base() - picture.begin()) + 1) & ~1u, sector.size);
      FastBlock block;
      block.address = sector.first + from;
      block.count = static_cast<uint16_t>(to - from);
      compressor.Fill(block, picture.data() + from);
      plan.rawBytes += block.count;
      plan.sentBytes += block.data.size();
      ++plan.blockCount;
      out.blocks.push_back(std::move(block));
    }
    plan.sectors.push_back(std::move(out));
  }
  return plan;
}

}  // namespace vadra
