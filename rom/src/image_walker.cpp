#include "vadra/rom/image_walker.h"

#include <cstddef>
#include <string>

#include "char_text.h"
#include "vadra/rom/srec_hex.h"

namespace vadra {

namespace {

// The images are written with upper-case digits, the only ones ImageHexByte
// converts truly; anything else is not image text.
bool IsImageDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Index of the first of n characters from p that is not a digit, or n. Stops
// at the NUL, which is not a digit.
std::size_t FirstNonDigit(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!IsImageDigit(p[i])) return i;
  }
  return n;
}

}  // namespace

ImageWalker::ImageWalker(const char* text) : imageCursor(text), imageStart_(text) {}

int ImageWalker::Fail(const char* at, const std::string& what) {
  walkError_.line = 0;
  walkError_.reason = "offset " + std::to_string(at - imageStart_) + ": " + what;
  return -1;
}

int ImageWalker::NextImageRecord(std::uint8_t* data, std::uint32_t& address, int& length) {
  walkError_ = {};
  if (imageCursor == nullptr) {
    walkError_.reason = "no monitor image selected";
    return -1;
  }
  for (;;) {
    const char* p = imageCursor;
    if (p[0] != 'S') {
      return Fail(p, p[0] == '\0' ? "image ends without an S5 or S7 record"
                                  : "record does not begin with S (" + detail::CharText(p[0]) + ")");
    }
    const char type = p[1];
    if (type == '5' || type == '7') {
      imageCursor = p + 2;
      return 0;
    }
    if (type == '\0') return Fail(p, "record type missing");
    if (FirstNonDigit(p + 2, 2) != 2) return Fail(p + 2, "record count is not two hex digits");
    const int count = ImageHexByte(p + 2);
    // Address, data and checksum: two characters per counted byte.
    const std::size_t body = 2 * static_cast<std::size_t>(count);
    const std::size_t bad = FirstNonDigit(p + 4, body);
    if (bad != body) {
      const char c = p[4 + bad];
      return Fail(p + 4 + bad, c == '\0' ? "image ends inside a record"
                                         : "non-hex character " + detail::CharText(c) + " in a record");
    }
    if (type == '3') {
      if (count < 5) return Fail(p + 2, "S3 count " + detail::Hex2(count) + " below 5");
      address = ImageHexLong(p + 4);
      length = count - 5;
      for (int i = 0; i < length; ++i) data[i] = ImageHexByte(p + 12 + 2 * i);
      imageCursor = p + 4 + body;
      return 1;
    }
    imageCursor = p + 4 + body;
  }
}

}  // namespace vadra
