#pragma once
// Buffered line reading for the ROM-file decoders, from a file (memory stays
// at one buffer whatever the file's size) or from a text already in memory.
// Lines end at LF; a CR right before the LF (files written on other systems)
// belongs to the line ending.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vadra/base/unique_fd.h"

namespace vadra::detail {

// Opens a regular file for reading, never waiting in open(). A directory, a
// FIFO, a device or a socket is refused here rather than at its first read.
// An empty handle on failure, with the reason in `why` when given
// ("cannot open <path>: <errno text>", "<path> is not a regular file").
UniqueFd OpenForReading(const char* path, std::string* why);

// The whole file into `text`. False with "cannot open <path>: <errno text>",
// "read error: <errno text>" or, for a file of more than `limit` bytes,
// "<path> is larger than <limit> bytes" in `why`.
bool ReadWholeFile(const char* path, std::uint64_t limit, std::string& text, std::string* why);

class LineSource {
 public:
  enum class Got { kLine, kTooLong, kEnd, kError };

  // False with "cannot open <path>: <errno text>" in `why`.
  bool Open(const char* path, std::string* why);
  // Reads `text` in place of a file; the text must outlive the source.
  void OpenText(std::string_view text);
  bool IsOpen() const { return static_cast<bool>(fd_) || text_ != nullptr; }

  // The next whole line without its ending; kTooLong when it has more than
  // `limit` characters (the line is then counted but not consumed: callers
  // stop there). A last line without LF is delivered too. The view lives
  // until the next call.
  Got Next(std::string_view& line, std::size_t limit);

  // The next line, or the next `limit` characters of a longer one (the rest
  // follows on later calls).
  Got NextPiece(std::string_view& piece, std::size_t limit);

  // Lines begun so far; after kTooLong, the long line's number.
  int LineNumber() const { return line_; }
  // errno text after kError.
  std::string ErrorText() const;

 private:
  // Start of the held characters: the file buffer or the text.
  const char* Base() const { return text_ != nullptr ? text_ : buf_.get(); }
  void Compact();
  void Fill();
  void FillUntil(std::size_t avail);

  UniqueFd fd_;
  std::unique_ptr<char[]> buf_;
  const char* text_ = nullptr;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  int err_ = 0;
  int line_ = 0;
};

}  // namespace vadra::detail
