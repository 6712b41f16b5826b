#pragma once
// The flat loader's reading, apart from the process-wide image, so that a
// check can read a file the same way into a buffer of its own.
#include <cstdint>
#include <functional>

#include "line_source.h"
#include "vadra/image/decode_error.h"

namespace vadra::detail {

class FlatReader {
 public:
  // Called for every S3 record read, with its address and data length.
  using RecordSeen = std::function<void(std::uint32_t address, int length)>;

  bool Open(const char* path, DecodeError* why);

  // Stores the file's records into `image` (kFlatSize bytes, already filled)
  // and raises `end` to the highest address stored at. `endLine` gets the
  // line of the record that ended the reading, 0 at the end of the file.
  bool ReadInto(std::uint8_t* image, std::uint32_t& end, int& endLine, DecodeError* why,
                const RecordSeen& seen = {});

 private:
  LineSource source_;
};

}  // namespace vadra::detail
