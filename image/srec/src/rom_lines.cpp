#include "vadra/image/rom_lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>

#include "line_source.h"

namespace vadra {

namespace {
// The pieces of a 256-byte line buffer: 255 characters, the LF among them.
constexpr int kPiece = 255;
constexpr std::size_t kChunk = 64 * 1024;
}  // namespace

int CountRomLines(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  UniqueFd fd = detail::OpenForReading(path);
  if (!fd) return 0;
  auto buf = std::make_unique<char[]>(kChunk);
  int pieces = 0;
  int inPiece = 0;
  bool pendingCr = false;  // a CR is counted only when no LF follows it
  auto take = [&](bool newline) {
    ++inPiece;
    if (newline || inPiece == kPiece) {
      ++pieces;
      inPiece = 0;
    }
  };
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buf.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (pendingCr) {
        pendingCr = false;
        if (c != '\n') take(false);
      }
      if (c == '\r') {
        pendingCr = true;
      } else {
        take(c == '\n');
      }
    }
  }
  if (pendingCr) take(false);
  if (inPiece > 0) ++pieces;
  return pieces;
}

}  // namespace vadra
