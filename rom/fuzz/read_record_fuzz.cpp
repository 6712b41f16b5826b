// A whole ROM file through SRecordReader, then through the ROM-file check, which
// must hold the records SRecordReader delivered, with their lines.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_file.h"
#include "vadra/rom/record_reader.h"
#include "vadra/rom/rom_check.h"
#include "vadra/rom/rom_lines.h"

namespace {
struct Delivered {
  std::uint32_t address;
  int length;
  int line;
  std::size_t offset;  // of its data in `bytes`
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* path = vadra::fuzz::InputAsFile(data, size);
  std::vector<Delivered> delivered;
  std::vector<std::uint8_t> bytes;
  {
    vadra::SRecordReader reader(path);
    if (reader.Failed()) std::abort();
    std::uint8_t out[vadra::kMaxRecordData];
    std::uint32_t address = 0;
    int length = 0;
    while (reader.ReadRecord(address, length, out) == 0) {
      if (length < 0 || length > vadra::kMaxRecordData) std::abort();
      if (delivered.size() + 1 > size) std::abort();  // every record takes input
      delivered.push_back({address, length, reader.LineNumber(), bytes.size()});
      bytes.insert(bytes.end(), out, out + length);
    }
    if (reader.StopKind() == vadra::RecordStop::kReading) std::abort();
    if (reader.ReadRecord(address, length, out) != -1) std::abort();
  }
  const vadra::RomCheck check = vadra::CheckRomFile(path, vadra::RomPath::kRecords);
  if (!check.ok && check.error.reason.empty()) std::abort();
  const vadra::RomImage& image = check.image;
  // All of them, or those before the record the check refused.
  if (image.records.size() > delivered.size()) std::abort();
  if (check.ok && image.records.size() != delivered.size()) std::abort();
  for (std::size_t i = 0; i < image.records.size(); ++i) {
    const vadra::RomRecord& r = image.records[i];
    const Delivered& d = delivered[i];
    if (r.address != d.address || r.length != d.length || r.line != d.line) std::abort();
    if (std::size_t{r.offset} + r.length > image.bytes.size()) std::abort();
    if (r.length > 0 && std::memcmp(image.Data(r), bytes.data() + d.offset, r.length) != 0) std::abort();
  }
  const int lines = vadra::CountRomLines(path);
  if (lines < 0 || image.lines != lines) std::abort();
  return 0;
}
