#pragma once
// The flat loader's reading, apart from any FlatImage, so that the ROM-file
// check reads a file the same way into a buffer of its own.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "line_source.h"
#include "vadra/rom/decode_error.h"

namespace vadra::detail {

class FlatReader {
 public:
  // Called for every S3 record read, with its address and data length,
  // before its data are checked against the image window.
  using RecordSeen = std::function<void(std::uint32_t address, int length)>;
  // Called for every S3 record kept: its data as stored in the image (null
  // for a record of length 0, which stores nothing and may lie anywhere) and
  // its line.
  using RecordStored = std::function<void(std::uint32_t address, const std::uint8_t* data, int length, int line)>;

  bool Open(const char* path, DecodeError* why);
  // Reads `text` in place of a file; the text must outlive the reader.
  void OpenText(std::string_view text) { source_.OpenText(text); }

  // Stores the file's records into `image` (kFlatSize bytes, already filled)
  // and raises `end` to the highest address stored at. `endLine` gets the
  // line of the record that ended the reading, 0 at the end of the file.
  // Every S3 line is decoded as the record reader decodes it, its checksum
  // verified.
  bool ReadInto(std::uint8_t* image, std::uint32_t& end, int& endLine, DecodeError* why,
                const RecordSeen& seen = {}, const RecordStored& stored = {});

  // The type character of the record that ended the last ReadInto ('1' for
  // an S1 line), or '\0' when it ended otherwise.
  char EndType() const { return endType_; }

 private:
  LineSource source_;
  char endType_ = '\0';
};

// Whether `length` bytes from `address` lie inside the image window; a
// record of length 0 always does.
bool InFlatWindow(std::uint32_t address, std::uint64_t length);
// "data at 0x47FFFF..0x480000 outside 0x400000..0x47FFFF"
std::string OutsideFlatWindow(std::uint32_t address, std::uint64_t length);

}  // namespace vadra::detail
