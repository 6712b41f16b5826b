// A whole ROM file into the flat image, then every block handed out; the
// check's image of the same file laid out flat must match it.
#include <cstdlib>
#include <cstring>

#include "fuzz_file.h"
#include "vadra/rom/flat_image.h"
#include "vadra/rom/rom_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* path = vadra::fuzz::InputAsFile(data, size);
  vadra::FlatImage image;
  vadra::DecodeError why;
  const bool loaded = image.LoadFlatImage(path, &why);
  if (!loaded && why.reason.empty()) std::abort();
  const std::uint32_t count = image.FlatBlockCount();
  if (count > vadra::kFlatSize / vadra::kFlatBlock) std::abort();

  // The check reads the same way from the file held in memory; beyond the
  // loader it refuses a file that stores nothing, an S1 or S2 record where
  // the loader stops reading, and a file that is not S-record text, which it
  // refuses whole (line 0, no record read). A few inputs suffice to hold it
  // to the loader (each comparison goes over the whole 512 KB).
  if (size % 8 == 0) {
    const vadra::RomCheck check = vadra::CheckRomFile(path, vadra::RomPath::kFlat);
    if (check.ok && !(loaded && count > 0)) std::abort();
    if (!check.ok && check.error.reason.empty()) std::abort();
    const bool refusedWhole = !check.ok && check.error.line == 0 && check.records == 0;
    const bool refusedType = check.error.reason.ends_with("kind 8 takes S3 data records only");
    if (loaded && count > 0 && !check.ok && !refusedWhole && !refusedType) std::abort();
    if (!refusedWhole) {
      if (check.flatBlocks != count) std::abort();
      // Refused or not, the check keeps the records the loader stored.
      vadra::FlatImage fromCheck;
      if (!fromCheck.LoadFlatImage(check.image)) std::abort();
      if (fromCheck.flatEnd != image.flatEnd || fromCheck.FlatBlockCount() != count) std::abort();
      if (std::memcmp(fromCheck.flatImage.get(), image.flatImage.get(), vadra::kFlatSize) != 0) std::abort();
    }
  }

  std::uint8_t block[vadra::kFlatBlock];
  std::uint32_t address = 0;
  std::uint32_t handed = 0;
  while (image.NextFlatBlock(address, block) == 1) {
    if (address != vadra::kFlatBase + handed * vadra::kFlatBlock) std::abort();
    ++handed;
  }
  if (handed != count) std::abort();
  return 0;
}
