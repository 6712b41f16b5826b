#pragma once
// The walker over a monitor image: NUL-terminated S-record text, records back
// to back with no line breaks. Only S3 records carry data; S5 or S7 ends the
// image; checksums are not verified (the images are carried, not read).
#include <cstdint>

#include "vadra/image/decode_error.h"

namespace vadra {

// Read position in the selected image text.
extern const char* imageCursor;

// Points the walker at the monitor image of a target kind.
void SelectMonitorImage(int kind);

// Points the walker at any image text of the same form (a board's own monitor,
// a test's image). The text must outlive the walk.
void SelectImageText(const char* text);

// The next data record: 1 with its data (at most kMaxRecordData bytes
// written), address and length; 0 at the end of the image; -1 for text that
// is not a record. A -1 leaves the cursor on the faulty record, so further
// calls return -1 again. The walker never reads past the terminating NUL.
int NextImageRecord(std::uint8_t* data, std::uint32_t& address, int& length);

// Why the last NextImageRecord returned -1 ("offset 118: ..."); empty after
// a 1 or 0 and after each Select.
const DecodeError& ImageWalkError();

}  // namespace vadra
