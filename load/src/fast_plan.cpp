#include "fast_plan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <span>

#include "block_coder.h"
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

// A P frame's bytes beside its data: the frame's header and CRC, and the
// address, form and count.
constexpr double kProgramFrameOverhead = 5 + 4 + 7;

}  // namespace

uint32_t BlockSizeForLoss(double perCharacter, double ratio) {
  if (!(perCharacter > 0)) return kFastBlockSize;
  const double p = std::min(perCharacter, 0.5);
  const double r = std::clamp(ratio, 0.01, 1.2);
  uint32_t best = kFastBlockSize;
  double bestCost = INFINITY;
  for (uint32_t size = kFastBlockSize; size >= kSmallestFastBlockSize; size /= 2) {
    const double wire = r * size + kProgramFrameOverhead;
    const double whole = std::pow(1 - p, wire);
    // Line time per byte programmed: each sending spoiled costs one frame more.
    const double cost = wire * (1 + 2 * (1 - whole)) / (whole * size);
    if (cost < bestCost) {
      bestCost = cost;
      best = size;
    }
  }
  return best;
}

FastPlan MakeFastPlan(const RomImage& rom, uint32_t flashBase, uint32_t flashSize, uint32_t blockSize,
                      FastCoding coding) {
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
  BlockCoder coder(coding.forms);
  // The touched sectors that follow on from one another up to this one,
  // as they will read: the history of the blocks in them.
  std::vector<uint8_t> run;
  uint32_t runFirst = 0;
  for (const auto& [first, work] : touched) {
    const FlashSector& sector = work.sector;
    if (!coding.history || run.empty() || runFirst + run.size() != sector.first) {
      run.clear();
      runFirst = sector.first;
    }
    const size_t pictureAt = run.size();
    run.resize(pictureAt + sector.size, 0xFF);
    const std::span<uint8_t> picture(run.data() + pictureAt, sector.size);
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
      const size_t historyEnd = pictureAt + from;
      const size_t historyBegin = historyEnd - std::min<size_t>(historyEnd, kDeflateHistory);
      coder.Fill(block, picture.data() + from,
                 coding.history ? std::span<const uint8_t>(run.data() + historyBegin, historyEnd - historyBegin)
                                : std::span<const uint8_t>{});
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
