/*
 * Reads S-record text in one pass into chunks of address and data. Each record's digits and
 * checksum are verified before its type decides whether it is kept, skipped or ends the parse. A
 * NUL or an S7, S8 or S9 record ends it with success, and text after that is not looked at. On
 * failure the chunks read so far stay in the output.
 */
#include "image_check.h"

#include <cctype>

namespace vadra::sim {

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool HexByte(std::string_view text, size_t at, uint8_t& out) {
  if (at + 2 > text.size()) return false;
  const int hi = Hex(text[at]);
  const int lo = Hex(text[at + 1]);
  if (hi < 0 || lo < 0) return false;
  out = static_cast<uint8_t>(hi << 4 | lo);
  return true;
}

}  // namespace

bool ParseImageText(std::string_view text, std::vector<ImageChunk>& out, std::string& error) {
  out.clear();
  size_t at = 0;
  int record = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '\0') break;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++at;
      continue;
    }
    ++record;
    const std::string where = "record " + std::to_string(record) + ": ";
    if (c != 'S' || at + 4 > text.size()) {
      error = where + "not a record";
      return false;
    }
    const char type = text[at + 1];
    uint8_t count = 0;
    if (!HexByte(text, at + 2, count) || count < 1) {
      error = where + "bad length";
      return false;
    }
    std::vector<uint8_t> body;  // address, data, checksum
    uint32_t sum = count;
    for (size_t i = 0; i < count; ++i) {
      uint8_t b = 0;
      if (!HexByte(text, at + 4 + 2 * i, b)) {
        error = where + "short or bad hex digits";
        return false;
      }
      body.push_back(b);
      sum += b;
    }
    // Count, address, data and checksum must add up to 0xFF in the low byte: S1 04 08 20 44 8F
    // gives 0x70 + 0x8F = 0xFF.
    if ((sum & 0xFF) != 0xFF) {
      error = where + "checksum mismatch";
      return false;
    }
    // Moves on before the switch, so that the skipped types can simply continue.
    at += 4 + 2 * static_cast<size_t>(count);

    size_t addressBytes = 0;
    switch (type) {
      case '1': addressBytes = 2; break;
      case '2': addressBytes = 3; break;
      case '3': addressBytes = 4; break;
      case '0': case '5': case '6': continue;
      case '7': case '8': case '9': return true;
      default:
        error = where + "unknown record type";
        return false;
    }
    // The extra one is the checksum byte; a record of exactly this size gives a chunk without
    // data.
    if (body.size() < addressBytes + 1) {
      error = where + "too short for its address";
      return false;
    }
    ImageChunk chunk;
    for (size_t i = 0; i < addressBytes; ++i) chunk.address = chunk.address << 8 | body[i];
    chunk.bytes.assign(body.begin() + static_cast<long>(addressBytes), body.end() - 1);
    out.push_back(std::move(chunk));
  }
  return true;
}

}  // namespace vadra::sim
