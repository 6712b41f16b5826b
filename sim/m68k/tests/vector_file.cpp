/*
 * Loads a whole vector file into memory and decodes it into tests. ReadVectorFile checks the file
 * header, then reads a name, the state before, the state after and the bus log for each test, in
 * that fixed order, through one Reader that only moves forward. A failed read returns false, and
 * the && chains stop there, so nothing after it is decoded.
 */
#include "vector_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace vadra::sim::testing {
namespace {

constexpr uint32_t kFileMagic = 0x1A3F5D71;
constexpr uint32_t kTestMagic = 0xABC12367;
constexpr uint32_t kNameMagic = 0x89ABCDEF;
constexpr uint32_t kStateMagic = 0x01234567;
constexpr uint32_t kTransactionsMagic = 0x456789AB;

class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  bool U8(uint8_t& v) {
    if (pos_ + 1 > bytes_.size()) return false;
    v = bytes_[pos_++];
    return true;
  }
  bool U16(uint16_t& v) {
    if (pos_ + 2 > bytes_.size()) return false;
    v = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  // Numbers are little-endian: 78 56 34 12 gives 0x12345678. The bytes are widened before shifting
  // because an int shifted left by 24 could reach the sign bit.
  bool U32(uint32_t& v) {
    if (pos_ + 4 > bytes_.size()) return false;
    v = uint32_t{bytes_[pos_]} | (uint32_t{bytes_[pos_ + 1]} << 8) | (uint32_t{bytes_[pos_ + 2]} << 16) |
        (uint32_t{bytes_[pos_ + 3]} << 24);
    pos_ += 4;
    return true;
  }
  // The four bytes are consumed even when the magic is wrong, so a reported position can lie just
  // past the bad word.
  bool Expect(uint32_t magic) {
    uint32_t v = 0;
    return U32(v) && v == magic;
  }
  bool Skip(size_t n) {
    if (pos_ + n > bytes_.size()) return false;
    pos_ += n;
    return true;
  }
  bool Text(size_t n, std::string& s) {
    if (pos_ + n > bytes_.size()) return false;
    s.assign(reinterpret_cast<const char*>(&bytes_[pos_]), n);
    pos_ += n;
    return true;
  }
  size_t Pos() const { return pos_; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
};

bool ReadState(Reader& r, VectorState& s) {
  uint32_t size = 0, n = 0;
  if (!r.U32(size) || !r.Expect(kStateMagic)) return false;
  for (uint32_t& reg : s.regs) {
    if (!r.U32(reg)) return false;
  }
  // Each 16-bit prefetch word takes four bytes in the file; the upper half is dropped.
  for (uint16_t& w : s.prefetch) {
    uint32_t v = 0;
    if (!r.U32(v)) return false;
    w = static_cast<uint16_t>(v);
  }
  if (!r.U32(n)) return false;
  s.ram.clear();
  s.ram.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t address = 0;
    uint16_t word = 0;
    if (!r.U32(address) || !r.U16(word)) return false;
    s.ram.emplace_back(address, word);
  }
  return true;
}

bool ReadTransactions(Reader& r, VectorTest& t) {
  uint32_t size = 0, n = 0;
  if (!r.U32(size) || !r.Expect(kTransactionsMagic) || !r.U32(t.cycles) || !r.U32(n)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t kind = 0;
    if (!r.U8(kind) || !r.Skip(4)) return false;
    // Kind 0 ends after its kind byte and one 32-bit field, 5 bytes in all. Other kinds carry five
    // more 32-bit fields, 25 bytes in all, which must be stepped over to reach the next entry.
    if (kind == 0) continue;
    if (kind == 4 || kind == 5) t.addressError = true;
    if (!r.Skip(5 * 4)) return false;
  }
  return true;
}

}  // namespace

bool ReadVectorFile(const std::string& path, std::vector<VectorTest>& tests, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  in.seekg(0, std::ios::end);
  // tellg gives -1 on failure; the clamp keeps that from turning into a huge size.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0, std::ios::beg);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    error = "cannot read " + path;
    return false;
  }
  Reader r(bytes);
  uint32_t count = 0;
  if (!r.Expect(kFileMagic) || !r.U32(count)) {
    error = path + ": not a vector file";
    return false;
  }
  // The caller's tests are replaced only once the header has matched. If a later test is
  // malformed, those decoded before it stay in the vector.
  tests.clear();
  tests.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    VectorTest t;
    uint32_t size = 0, nameSize = 0, length = 0;
    const bool ok = r.U32(size) && r.Expect(kTestMagic) && r.U32(nameSize) && r.Expect(kNameMagic) &&
                    r.U32(length) && r.Text(length, t.name) && ReadState(r, t.initial) &&
                    ReadState(r, t.final) && ReadTransactions(r, t);
    if (!ok) {
      error = path + ": test " + std::to_string(i + 1) + " is malformed near byte " + std::to_string(r.Pos());
      return false;
    }
    tests.push_back(std::move(t));
  }
  return true;
}

}  // namespace vadra::sim::testing
