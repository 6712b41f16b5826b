// Image text, NUL-terminated in an allocation of exactly its size, walked to
// its end.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "vadra/rom/image_walker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = std::make_unique<char[]>(size + 1);
  if (size > 0) std::memcpy(text.get(), data, size);
  text[size] = '\0';
  vadra::ImageWalker walker(text.get());
  std::uint8_t out[vadra::kMaxRecordData];
  std::uint32_t address = 0;
  int length = 0;
  int r = 0;
  std::size_t records = 0;
  while ((r = walker.NextImageRecord(out, address, length)) == 1) {
    if (length < 0 || length > vadra::kMaxRecordData) std::abort();
    // Each record has to consume at least one character, so more records than input bytes means
    // the cursor stopped advancing; this also keeps the loop from running forever.
    if (++records > size) std::abort();
  }
  if (r == -1 && walker.ImageWalkError().reason.empty()) std::abort();
  // The cursor may rest on the terminating NUL at text + size, but not beyond it.
  if (walker.imageCursor < text.get() || walker.imageCursor > text.get() + size) std::abort();
  return 0;
}
