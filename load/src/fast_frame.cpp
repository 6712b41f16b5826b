#include "fast_frame.h"

#include <algorithm>
#include <cstring>

#include "crc32.h"

namespace vadra {

namespace {

void PutBig(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

std::vector<uint8_t> EncodeStreamFrame(uint8_t seq, uint8_t cmd, const uint8_t* payload, size_t n) {
  if (n > kMaxStreamPayload || (n > 0 && payload == nullptr)) return {};
  std::vector<uint8_t> frame;
  frame.reserve(kStreamHeaderBytes + n + kStreamCrcBytes);
  frame.push_back(kStreamStart);
  frame.push_back(seq);
  frame.push_back(cmd);
  PutBig(frame, static_cast<uint32_t>(n), 2);
  if (n > 0) frame.insert(frame.end(), payload, payload + n);
  PutBig(frame, Crc32(frame.data() + 1, frame.size() - 1), 4);
  return frame;
}

std::vector<uint8_t> AddressPayload(uint32_t address) {
  std::vector<uint8_t> p;
  PutBig(p, address, 4);
  return p;
}

std::vector<uint8_t> ChecksumPayload(uint32_t address, uint32_t length) {
  std::vector<uint8_t> p;
  PutBig(p, address, 4);
  PutBig(p, length, 4);
  return p;
}

std::vector<uint8_t> ProgramPayload(uint32_t address, uint8_t form, uint16_t count, const uint8_t* data, size_t n) {
  std::vector<uint8_t> p;
  p.reserve(7 + n);
  PutBig(p, address, 4);
  p.push_back(form);
  PutBig(p, count, 2);
  if (n > 0 && data != nullptr) p.insert(p.end(), data, data + n);
  return p;
}

StreamFrameReader::StreamFrameReader(size_t longestPayload)
    : longestPayload_(std::min(longestPayload, kMaxStreamPayload)) {}

void StreamFrameReader::Feed(const uint8_t* p, size_t n) {
  if (n == 0 || p == nullptr) return;
  held_.insert(held_.end(), p, p + n);
}

std::optional<StreamFrame> StreamFrameReader::Next() {
  for (;;) {
    const auto start = std::find(held_.begin() + static_cast<std::ptrdiff_t>(at_), held_.end(), kStreamStart);
    const size_t from = static_cast<size_t>(start - held_.begin());
    dropped_ += from - at_;
    at_ = from;
    const size_t left = held_.size() - at_;
    if (left < kStreamHeaderBytes) break;
    const uint8_t* f = held_.data() + at_;
    const size_t length = size_t{f[3]} << 8 | f[4];
    if (length > longestPayload_) {
      ++dropped_;
      ++at_;
      continue;
    }
    const size_t whole = kStreamHeaderBytes + length + kStreamCrcBytes;
    if (left < whole) break;
    const uint8_t* c = f + kStreamHeaderBytes + length;
    const uint32_t crc = uint32_t{c[0]} << 24 | uint32_t{c[1]} << 16 | uint32_t{c[2]} << 8 | c[3];
    if (crc != Crc32(f + 1, kStreamHeaderBytes - 1 + length)) {
      ++dropped_;
      ++at_;
      continue;
    }
    StreamFrame frame{f[1], f[2], std::vector<uint8_t>(f + kStreamHeaderBytes, c)};
    at_ += whole;
    return frame;
  }
  // What is left is less than one frame: the bytes before it go, so the
  // reader never holds more than that and what is fed before the next call.
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(at_));
  at_ = 0;
  return std::nullopt;
}

}  // namespace vadra
