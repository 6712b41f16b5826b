// A whole ROM file into the flat image, then every block handed out.
#include <cstdlib>

#include "fuzz_file.h"
#include "vadra/image/flat_image.h"
#include "vadra/image/rom_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* path = vadra::fuzz::InputAsFile(data, size);
  vadra::DecodeError why;
  const bool loaded = vadra::LoadFlatImage(path, &why);
  if (!loaded && why.reason.empty()) std::abort();
  const std::uint32_t count = vadra::FlatBlockCount();
  if (count > vadra::kFlatSize / vadra::kFlatBlock) std::abort();
  std::uint8_t block[vadra::kFlatBlock];
  std::uint32_t address = 0;
  std::uint32_t handed = 0;
  while (vadra::NextFlatBlock(address, block) == 1) {
    if (address != vadra::kFlatBase + handed * vadra::kFlatBlock) std::abort();
    ++handed;
  }
  if (handed != count) std::abort();
  // The check reads the same way into a buffer of its own, and refuses a
  // file that stores nothing; a few inputs suffice to hold it to the loader.
  if (size % 8 == 0 && vadra::CheckRomFile(path, 8).ok != (loaded && count > 0)) std::abort();
  return 0;
}
