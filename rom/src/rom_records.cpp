// What the readers of the other formats share: cutting data into records,
// and finding two places that write the same byte.
#include <algorithm>
#include <cstdio>
#include <numeric>

#include "rom_readers.h"

namespace vadra::detail {

void AppendRecords(RomImage& image, std::uint32_t address, const std::uint8_t* data, std::size_t size, int line,
                   std::uint32_t fileOffset) {
  for (std::size_t done = 0; done < size;) {
    const std::size_t n = std::min<std::size_t>(kSynthesizedRecordBytes, size - done);
    const auto offset = static_cast<std::uint32_t>(image.bytes.size());
    const int at = line > 0 ? line : static_cast<int>(image.records.size()) + 1;
    image.records.push_back({static_cast<std::uint32_t>(address + done), offset, static_cast<std::uint16_t>(n), at,
                             static_cast<std::uint32_t>(fileOffset + done)});
    image.bytes.insert(image.bytes.end(), data + done, data + done + n);
    done += n;
  }
}

std::string Hex8(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

std::string AtOffset(std::uint64_t offset, const std::string& reason) {
  char text[32];
  std::snprintf(text, sizeof text, "offset 0x%llX: ", static_cast<unsigned long long>(offset));
  return text + reason;
}

bool FindOverlap(const std::vector<Span>& spans, Overlap& found) {
  std::vector<std::size_t> order(spans.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&spans](std::size_t a, std::size_t b) { return spans[a].first < spans[b].first; });
  // Sorted by first address, a span overlaps an earlier one exactly when it
  // begins at or below the furthest end seen so far.
  bool any = false;
  std::size_t furthest = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Span& s = spans[order[k]];
    if (any && s.first <= spans[furthest].last) {
      found.earlier = std::min(furthest, order[k]);
      found.later = std::max(furthest, order[k]);
      found.first = s.first;
      found.last = std::min(s.last, spans[furthest].last);
      return true;
    }
    if (!any || s.last > spans[furthest].last) furthest = order[k];
    any = true;
  }
  return false;
}

}  // namespace vadra::detail

namespace vadra {

DecodeError ErrorAtRecord(const RomImage& image, const RomRecord& record, const std::string& reason) {
  if (image.placesAreOffsets) return {0, detail::AtOffset(record.fileOffset, reason)};
  return {record.line, reason};
}

}  // namespace vadra
