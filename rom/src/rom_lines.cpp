#include "vadra/rom/rom_lines.h"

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

// The count over text fed in any number of parts: a file read in chunks and
// a text held whole count alike.
class PieceCounter {
 public:
  void Feed(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const char c = p[i];
      if (pendingCr_) {
        pendingCr_ = false;
        if (c != '\n') Take(false);
      }
      if (c == '\r') {
        pendingCr_ = true;
      } else {
        Take(c == '\n');
      }
    }
  }

  int Finish() {
    if (pendingCr_) Take(false);
    pendingCr_ = false;
    if (inPiece_ > 0) ++pieces_;
    inPiece_ = 0;
    return pieces_;
  }

 private:
  void Take(bool newline) {
    ++inPiece_;
    if (newline || inPiece_ == kPiece) {
      ++pieces_;
      inPiece_ = 0;
    }
  }

  int pieces_ = 0;
  int inPiece_ = 0;
  bool pendingCr_ = false;  // a CR is counted only when no LF follows it
};

}  // namespace

int CountRomLines(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  UniqueFd fd = detail::OpenForReading(path, nullptr);
  if (!fd) return 0;
  auto buf = std::make_unique<char[]>(kChunk);
  PieceCounter counter;
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buf.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    counter.Feed(buf.get(), static_cast<std::size_t>(n));
  }
  return counter.Finish();
}

int CountRomLinesIn(std::string_view text) {
  PieceCounter counter;
  counter.Feed(text.data(), text.size());
  return counter.Finish();
}

}  // namespace vadra
