#pragma once
// The walker over a monitor image: NUL-terminated S-record text, records back
// to back with no line breaks. Only S3 records carry data; S5 or S7 ends the
// image; checksums are not verified (the images are carried, not read).
#include <cstdint>

#include "vadra/rom/decode_error.h"

namespace vadra {

class ImageWalker {
 public:
  // Walks `text` (a carried image, a board's own monitor, a test's image),
  // which must outlive the walk. A null text makes every call -1.
  explicit ImageWalker(const char* text);

  // The next data record: 1 with its data (at most kMaxRecordData bytes
  // written), address and length; 0 at the end of the image; -1 for text that
  // is not a record. A -1 leaves the cursor on the faulty record, so further
  // calls return -1 again. The walker never reads past the terminating NUL.
  int NextImageRecord(std::uint8_t* data, std::uint32_t& address, int& length);

  // Why the last NextImageRecord returned -1 ("offset 118: ..."); empty after
  // a 1 or 0.
  const DecodeError& ImageWalkError() const { return walkError_; }

  // Read position in the image text.
  const char* imageCursor = nullptr;

 private:
  int Fail(const char* at, const std::string& what);

  const char* imageStart_ = nullptr;
  DecodeError walkError_;
};

}  // namespace vadra
