// A whole ROM file through SXFILE_T, then through the ROM-file check.
#include <cstdlib>

#include "fuzz_file.h"
#include "vadra/image/record_reader.h"
#include "vadra/image/rom_check.h"
#include "vadra/image/rom_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* path = vadra::fuzz::InputAsFile(data, size);
  {
    vadra::SXFILE_T reader(path);
    if (reader.Failed()) std::abort();
    std::uint8_t out[vadra::kMaxRecordData];
    std::uint32_t address = 0;
    int length = 0;
    std::size_t records = 0;
    while (reader.ReadRecord(address, length, out) == 0) {
      if (length < 0 || length > vadra::kMaxRecordData) std::abort();
      if (++records > size) std::abort();  // every record takes input
    }
    if (reader.StopKind() == vadra::RecordStop::kReading) std::abort();
    if (reader.ReadRecord(address, length, out) != -1) std::abort();
  }
  const vadra::RomCheck check = vadra::CheckRomFile(path, 9);
  if (!check.ok && check.error.reason.empty()) std::abort();
  if (vadra::CountRomLines(path) < 0) std::abort();
  return 0;
}
