#pragma once
// What a run's result says about the ROM file it read: its size and its
// SHA-256, so a lab can tell which image a board got.
#include <cstdint>
#include <optional>
#include <string>

namespace vadra::cli {

struct FileDigest {
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// Nothing when the file cannot be read.
std::optional<FileDigest> DigestOfFile(const std::string& path);

}  // namespace vadra::cli
