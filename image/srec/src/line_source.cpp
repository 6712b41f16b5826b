#include "line_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vadra::detail {

namespace {
// Far above every line limit, so a line never has to outgrow the buffer.
constexpr std::size_t kBufferSize = 64 * 1024;

std::size_t WithoutCr(const char* p, std::size_t n) { return n > 0 && p[n - 1] == '\r' ? n - 1 : n; }
}  // namespace

UniqueFd OpenForReading(const char* path) {
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd.Get(), &st) == 0 && S_ISDIR(st.st_mode)) {
    fd.Reset();
    errno = EISDIR;
  }
  return fd;
}

bool LineSource::Open(const char* path, std::string* why) {
  fd_ = OpenForReading(path);
  if (!fd_) {
    if (why) *why = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return false;
  }
  buf_ = std::make_unique<char[]>(kBufferSize);
  return true;
}

std::string LineSource::ErrorText() const { return std::string("read error: ") + std::strerror(err_); }

void LineSource::Compact() {
  if (begin_ == 0) return;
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
  if (!fd_) return Got::kError;
  for (;;) {
    const char* start = buf_.get() + begin_;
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
  if (!fd_) return Got::kError;
  FillUntil(limit + 2);
  const char* start = buf_.get() + begin_;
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
