#include "vadra/image/flat_image.h"

#include <cstring>
#include <new>

#include "flat_load.h"

namespace vadra {

std::unique_ptr<std::uint8_t[]> flatImage;
std::uint32_t flatEnd = 0;
std::uint32_t flatNext = kFlatBase;

bool LoadFlatImage(const char* path, DecodeError* why) {
  flatEnd = 0;
  flatNext = kFlatBase;
  detail::FlatReader reader;
  if (!reader.Open(path, why)) return false;
  if (!flatImage) {
    flatImage.reset(new (std::nothrow) std::uint8_t[kFlatSize]);
    if (!flatImage) {
      if (why) *why = {0, "cannot allocate the flat image"};
      return false;
    }
  }
  std::memset(flatImage.get(), 0xFF, kFlatSize);
  int endLine = 0;
  return reader.ReadInto(flatImage.get(), flatEnd, endLine, why);
}

std::uint32_t FlatBlockCount() {
  if (!flatImage || flatEnd == 0) return 0;
  return ((flatEnd - kFlatBase) >> 7) + 1;
}

int NextFlatBlock(std::uint32_t& address, std::uint8_t* destination) {
  address = flatNext;
  if (!flatImage || flatEnd == 0 || flatNext > flatEnd || destination == nullptr) return 0;
  // The globals are open to callers: never copy from outside the image.
  if (flatNext < kFlatBase || flatNext > kFlatBase + kFlatSize - kFlatBlock) return 0;
  std::memcpy(destination, flatImage.get() + (flatNext - kFlatBase), kFlatBlock);
  flatNext += kFlatBlock;
  return 1;
}

void FreeFlatImage() {
  flatImage.reset();
  flatEnd = 0;
}

}  // namespace vadra
