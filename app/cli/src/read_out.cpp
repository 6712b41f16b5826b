/*
 * Parses the range to read and writes the bytes that came back to a file. ParseReadRange checks in
 * 64 bits before narrowing to ReadRange. WriteReadFile sends raw bytes straight out, or has
 * SRecordText build the whole text in memory from Record lines first. Failures return false with a
 * reason.
 */
#include "read_out.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "vadra/app/flash_range.h"

namespace vadra::cli {
namespace {

// One record: type, address bytes, data, with its count and checksum.
std::string Record(char type, uint32_t address, int addressBytes, const uint8_t* data, size_t length) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line = {'S', type};
  uint8_t sum = 0;
  auto put = [&](uint8_t b) {
    line += kHex[b >> 4];
    line += kHex[b & 0xF];
    sum = static_cast<uint8_t>(sum + b);
  };
  // The count covers address, data and checksum and must fit one byte. The checksum is the
  // complement of the low byte of the sum: the end record sums to 05, so it reads S70500000000FA.
  put(static_cast<uint8_t>(addressBytes + length + 1));
  for (int i = addressBytes - 1; i >= 0; --i) put(static_cast<uint8_t>(address >> (8 * i)));
  for (size_t i = 0; i < length; ++i) put(data[i]);
  put(static_cast<uint8_t>(~sum));
  return line + "\n";
}

bool EndsWith(const std::string& s, const std::string& tail) {
  // The size test comes first, since the subtraction would wrap for a string shorter than the
  // tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool ParseReadRange(const std::string& text, ReadRange& range, std::string& reason) {
  const size_t colon = text.find(':');
  uint64_t address = 0, length = 0;
  if (colon == std::string::npos || !ParseAddressText(std::string_view(text).substr(0, colon), address) ||
      !ParseAddressText(std::string_view(text).substr(colon + 1), length)) {
    reason = "--read wants ADDR:LEN (hex with 0x, or decimal), not \"" + text + "\"";
    return false;
  }
  // The address is tested before it is subtracted, so the difference cannot wrap. From 0xFFFFFFF0
  // a length of 16 just fits and 17 is refused.
  if (length == 0 || address > 0xFFFFFFFFu || length > 0x100000000u - address) {
    reason = "--read " + text + ": LEN must be at least 1 and the range end within 0xFFFFFFFF";
    return false;
  }
  // From 0 the whole address space still ends within 0xFFFFFFFF, but its
  // length does not fit the 32 bits a read counts in: kept as it is, it would
  // read nothing and say it was done.
  if (length > 0xFFFFFFFFu) {
    reason = "--read " + text + ": LEN must be at most 0xFFFFFFFF";
    return false;
  }
  range = {static_cast<uint32_t>(address), static_cast<uint32_t>(length)};
  return true;
}

std::string SRecordText(uint32_t address, const std::vector<uint8_t>& bytes, const std::string& header) {
  constexpr size_t kPerRecord = 32;
  const std::string name = header.substr(0, 64);  // well within a record's 252 bytes
  std::string out = Record('0', 0, 2, reinterpret_cast<const uint8_t*>(name.data()), name.size());
  // The last record takes what is left: 40 bytes give records of 32 and 8. With no bytes only the
  // header and end records remain.
  for (size_t at = 0; at < bytes.size(); at += kPerRecord) {
    out += Record('3', static_cast<uint32_t>(address + at), 4, bytes.data() + at,
                  std::min(kPerRecord, bytes.size() - at));
  }
  return out + Record('7', 0, 4, nullptr, 0);
}

bool WriteReadFile(const std::string& path, uint32_t address, const std::vector<uint8_t>& bytes,
                   std::string& reason) {
  const bool raw = EndsWith(path, ".bin");
  // Binary mode keeps raw bytes from newline translation on platforms that do it.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), raw ? "wb" : "w"), &std::fclose);
  if (!f) {
    reason = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path becomes the
  // header name.
  if (!raw) text = SRecordText(address, bytes, path.substr(path.rfind('/') + 1));
  const void* data = raw ? static_cast<const void*>(bytes.data()) : text.data();
  const size_t size = raw ? bytes.size() : text.size();
  // Closing is checked too, because buffered data may fail only then. release() keeps the smart
  // pointer from closing again; after a short write it still owns the file and closes it.
  if (std::fwrite(data, 1, size, f.get()) != size || std::fclose(f.release()) != 0) {
    reason = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace vadra::cli
