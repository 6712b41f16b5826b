// A whole ROM file through the Intel HEX reader on both paths: a file it
// takes holds records of at most 245 bytes inside the address space, each
// with the line it came from, no byte written twice; a file it refuses has
// a reason.
#include <cstdlib>
#include <map>

#include "fuzz_file.h"
#include "vadra/rom/rom_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* path = vadra::fuzz::InputAsFile(data, size);
  for (const vadra::RomPath romPath : {vadra::RomPath::kRecords, vadra::RomPath::kFlat}) {
    const vadra::RomCheck check = vadra::CheckRomFile(path, romPath, {vadra::RomFormat::kIntelHex, {}});
    if (check.format != vadra::RomFormat::kIntelHex) std::abort();
    if (!check.ok) {
      if (check.error.reason.empty()) std::abort();
      continue;
    }
    const vadra::RomImage& image = check.image;
    if (image.lines != static_cast<int>(image.records.size())) std::abort();
    std::map<std::uint32_t, int> written;  // address -> line
    std::uint64_t bytes = 0;
    for (const vadra::RomRecord& r : image.records) {
      if (r.length == 0 || r.length > 245 || r.line < 1) std::abort();
      if (std::size_t{r.offset} + r.length > image.bytes.size()) std::abort();
      if (std::uint64_t{r.address} + r.length - 1 > 0xFFFFFFFFu) std::abort();
      if (romPath == vadra::RomPath::kFlat && (r.address < 0x400000 || r.address + r.length > 0x480000)) std::abort();
      for (std::uint32_t i = 0; i < r.length; ++i) {
        if (!written.emplace(r.address + i, r.line).second) std::abort();
      }
      bytes += r.length;
    }
    if (bytes != check.dataBytes || bytes == 0) std::abort();
  }
  return 0;
}
