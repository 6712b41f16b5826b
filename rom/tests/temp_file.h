#pragma once
// A file with the given content that lives as long as the object.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace vadra::test {

class TempFile {
 public:
  explicit TempFile(std::string_view content) {
    std::string tmpl = ::testing::TempDir() + "vadra_srec_XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
      ADD_FAILURE() << "mkstemp failed";
      return;
    }
    ::close(fd);
    path_ = tmpl;
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// An S-record line with its count and checksum worked out: type, address of
// `width` bytes, data bytes.
inline std::string MakeRecord(char type, std::uint32_t address, int width, std::string_view data) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out = {'S', type};
  const int count = width + static_cast<int>(data.size()) + 1;
  unsigned sum = 0;
  auto put = [&](unsigned b) {
    out += kDigits[(b >> 4) & 0xF];
    out += kDigits[b & 0xF];
    sum += b;
  };
  put(static_cast<unsigned>(count));
  for (int i = width - 1; i >= 0; --i) put((address >> (8 * i)) & 0xFF);
  for (char c : data) put(static_cast<unsigned char>(c));
  put(~sum & 0xFF);
  return out;
}

inline std::string S3(std::uint32_t address, std::string_view data) { return MakeRecord('3', address, 4, data); }

}  // namespace vadra::test
