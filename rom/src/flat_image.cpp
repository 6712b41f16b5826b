#include "vadra/rom/flat_image.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "flat_load.h"

namespace vadra {

namespace {

bool Refuse(DecodeError* why, int line, std::string what) {
  if (why) *why = {line, std::move(what)};
  return false;
}

// Allocates the buffer once per object and fills it with 0xFF.
bool Blank(std::unique_ptr<std::uint8_t[]>& image, DecodeError* why) {
  if (!image) {
    image.reset(new (std::nothrow) std::uint8_t[kFlatSize]);
    if (!image) return Refuse(why, 0, "cannot allocate the flat image");
  }
  std::memset(image.get(), 0xFF, kFlatSize);
  return true;
}

}  // namespace

bool FlatImage::LoadFlatImage(const char* path, DecodeError* why) {
  flatEnd = 0;
  flatNext = kFlatBase;
  detail::FlatReader reader;
  if (!reader.Open(path, why)) return false;
  if (!Blank(flatImage, why)) return false;
  int endLine = 0;
  return reader.ReadInto(flatImage.get(), flatEnd, endLine, why);
}

bool FlatImage::LoadFlatImage(const RomImage& rom, DecodeError* why) {
  flatEnd = 0;
  flatNext = kFlatBase;
  if (!Blank(flatImage, why)) return false;
  for (const RomRecord& r : rom.records) {
    if (r.length == 0) continue;
    // The image is a plain struct anyone can fill: its records must lie in
    // its bytes before any is copied.
    if (std::uint64_t{r.offset} + r.length > rom.bytes.size()) {
      return Refuse(why, r.line, "record data outside the image's bytes");
    }
    if (!detail::InFlatWindow(r.address, r.length)) {
      return Refuse(why, r.line, detail::OutsideFlatWindow(r.address, r.length));
    }
    std::memcpy(flatImage.get() + (r.address - kFlatBase), rom.Data(r), r.length);
    const std::uint32_t last = r.address + r.length - 1u;
    if (last > flatEnd) flatEnd = last;
  }
  return true;
}

std::uint32_t FlatImage::FlatBlockCount() const {
  if (!flatImage || flatEnd == 0) return 0;
  return ((flatEnd - kFlatBase) >> 7) + 1;
}

int FlatImage::NextFlatBlock(std::uint32_t& address, std::uint8_t* destination) {
  address = flatNext;
  if (!flatImage || flatEnd == 0 || flatNext > flatEnd || destination == nullptr) return 0;
  // The members are open to callers: never copy from outside the image.
  if (flatNext < kFlatBase || flatNext > kFlatBase + kFlatSize - kFlatBlock) return 0;
  std::memcpy(destination, flatImage.get() + (flatNext - kFlatBase), kFlatBlock);
  flatNext += kFlatBlock;
  return 1;
}

void FlatImage::FreeFlatImage() {
  flatImage.reset();
  flatEnd = 0;
}

}  // namespace vadra
