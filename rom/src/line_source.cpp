#include "line_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vadra/base/open_read_only.h"

namespace vadra::detail {

namespace {
// Far above every line limit, so a line never has to outgrow the buffer.
constexpr std::size_t kBufferSize = 64 * 1024;

std::size_t WithoutCr(const char* p, std::size_t n) { return n > 0 && p[n - 1] == '\r' ? n - 1 : n; }
}  // namespace

UniqueFd OpenForReading(const char* path, std::string* why) {
  UniqueFd fd(OpenReadOnly(path));
  if (!fd) {
    if (why) *why = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return fd;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    if (why) *why = std::string("cannot open ") + path + ": " + std::strerror(errno);
    fd.Reset();
  } else if (S_ISDIR(st.st_mode)) {
    if (why) *why = std::string("cannot open ") + path + ": " + std::strerror(EISDIR);
    fd.Reset();
  } else if (!S_ISREG(st.st_mode)) {
    // A FIFO, device or socket: reading it need never end.
    if (why) *why = std::string(path) + " is not a regular file";
    fd.Reset();
  }
  return fd;
}

bool ReadWholeFile(const char* path, std::uint64_t limit, std::string& text, std::string* why) {
  text.clear();
  UniqueFd fd = OpenForReading(path, why);
  if (!fd) return false;
  const std::string tooLarge = std::string(path) + " is larger than " + std::to_string(limit) + " bytes";
  // The size stated for a regular file refuses it before anything is read
  // and sizes the text; a file that grows, or one without a size (a pipe),
  // is held to the limit while it is read.
  std::uint64_t expected = 0;
  struct stat st {};
  if (::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    expected = static_cast<std::uint64_t>(st.st_size);
    if (expected > limit) {
      if (why) *why = tooLarge;
      return false;
    }
  }
  // One byte over the expected size, so that its end is seen without growing.
  const std::uint64_t cap = limit + 1;
  std::size_t size = 0;
  text.resize(static_cast<std::size_t>(expected > 0 ? expected + 1 : std::min<std::uint64_t>(kBufferSize, cap)));
  for (;;) {
    if (size == text.size()) {
      if (size >= cap) {
        text.clear();
        if (why) *why = tooLarge;
        return false;
      }
      text.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{size} * 2, cap)));
    }
    const ssize_t n = ::read(fd.Get(), text.data() + size, text.size() - size);
    if (n > 0) {
      size += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno != EINTR) {
      const int err = errno;
      text.clear();
      if (why) *why = std::string("read error: ") + std::strerror(err);
      return false;
    }
  }
  text.resize(size);
  return true;
}

bool LineSource::Open(const char* path, std::string* why) {
  text_ = nullptr;
  fd_ = OpenForReading(path, why);
  if (!fd_) return false;
  buf_ = std::make_unique<char[]>(kBufferSize);
  return true;
}

void LineSource::OpenText(std::string_view text) {
  fd_.Reset();
  buf_.reset();
  // An empty view may have no data pointer; the source is open all the same.
  text_ = text.data() != nullptr ? text.data() : "";
  begin_ = 0;
  end_ = text.size();
  eof_ = true;  // nothing is read: Fill is never called
  err_ = 0;
  line_ = 0;
}

std::string LineSource::ErrorText() const { return std::string("read error: ") + std::strerror(err_); }

void LineSource::Compact() {
  if (begin_ == 0 || text_ != nullptr) return;
  std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
}

void LineSource::Fill() {
  Compact();
  for (;;) {
    const ssize_t n = ::read(fd_.Get(), buf_.get() + end_, kBufferSize - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return;
    }
    if (n == 0) {
      eof_ = true;
      return;
    }
    if (errno != EINTR) {
      err_ = errno;
      return;
    }
  }
}

void LineSource::FillUntil(std::size_t avail) {
  while (end_ - begin_ < avail && !eof_ && err_ == 0) Fill();
}

LineSource::Got LineSource::Next(std::string_view& line, std::size_t limit) {
  if (!IsOpen()) return Got::kError;
  for (;;) {
    const char* start = Base() + begin_;
    const std::size_t avail = end_ - begin_;
    if (const void* nl = std::memchr(start, '\n', avail)) {
      const std::size_t n = static_cast<const char*>(nl) - start;
      ++line_;
      const std::size_t len = WithoutCr(start, n);
      if (len > limit) return Got::kTooLong;
      line = std::string_view(start, len);
      begin_ += n + 1;
      return Got::kLine;
    }
    // Without a LF, `avail` characters hold at most one CR of line ending.
    if (avail > limit + 1) {
      ++line_;
      return Got::kTooLong;
    }
    if (err_ != 0) return Got::kError;
    if (eof_) {
      if (avail == 0) return Got::kEnd;
      ++line_;
      const std::size_t len = WithoutCr(start, avail);
      if (len > limit) return Got::kTooLong;
      line = std::string_view(start, len);
      begin_ = end_;
      return Got::kLine;
    }
    Fill();
  }
}

LineSource::Got LineSource::NextPiece(std::string_view& piece, std::size_t limit) {
  if (!IsOpen()) return Got::kError;
  FillUntil(limit + 2);
  const char* start = Base() + begin_;
  const std::size_t avail = end_ - begin_;
  const std::size_t window = avail < limit + 2 ? avail : limit + 2;
  if (const void* nl = std::memchr(start, '\n', window)) {
    const std::size_t n = static_cast<const char*>(nl) - start;
    const std::size_t len = WithoutCr(start, n);
    if (len <= limit) {
      ++line_;
      piece = std::string_view(start, len);
      begin_ += n + 1;
      return Got::kLine;
    }
  } else if (avail <= limit) {
    if (err_ != 0) return Got::kError;
    if (avail == 0) return Got::kEnd;
    ++line_;
    piece = std::string_view(start, WithoutCr(start, avail));
    begin_ = end_;
    return Got::kLine;
  }
  piece = std::string_view(start, limit);
  begin_ += limit;
  return Got::kLine;
}

}  // namespace vadra::detail
