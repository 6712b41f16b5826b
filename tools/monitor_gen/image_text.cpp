/*
 * Writes a layout as one unbroken string of S-records. BuildImageText walks the runs in layout
 * order, asks `byteAt` for each data byte and lets RecordText encode each record, with the
 * optional header first and the S7 last.
 */
#include "image_text.h"

#include <cstdio>

namespace vadra::tools {

std::string RecordText(char type, uint32_t address, int addressBytes,
                       const std::vector<uint8_t>& data) {
  // The count covers address, data and checksum: "HDR" with a 2-byte address gives 2 + 3 + 1 = 6.
  const unsigned count = unsigned(addressBytes) + unsigned(data.size()) + 1;
  std::string text = {'S', type};
  unsigned sum = count;
  char hex[3];
  auto put = [&](uint8_t b) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    text += hex;
  };
  put(uint8_t(count));
  // Most significant byte first: 0x400000 in 4 bytes becomes 00400000.
  for (int i = addressBytes - 1; i >= 0; --i) {
    const uint8_t b = uint8_t(address >> (8 * i));
    sum += b;
    put(b);
  }
  for (uint8_t b : data) {
    sum += b;
    put(b);
  }
  put(uint8_t(~sum));
  return text;
}

std::string BuildImageText(const MonitorLayout& layout, const std::function<uint8_t(uint32_t)>& byteAt) {
  std::string text;
  if (layout.header) text += RecordText('0', 0, 2, {'H', 'D', 'R'});
  unsigned records = 0;
  for (const auto& run : layout.runs) {
    uint32_t address = run.start;
    for (uint8_t size : run.recordSizes) {
      std::vector<uint8_t> data(size);
      for (uint8_t i = 0; i < size; ++i) data[i] = byteAt(address + i);
      text += RecordText('3', address, 4, data);
      address += size;
      ++records;
    }
  }
  // The S5 carries the number of S3 records in its address field; the header is not counted.
  if (layout.count) text += RecordText('5', records, 2, {});
  text += RecordText('7', 0, 4, {});
  return text;
}

std::string BuildImageText(const MonitorLayout& layout) {
  return BuildImageText(layout, [&](uint32_t address) { return PayloadByte(layout, address); });
}

}  // namespace vadra::tools
