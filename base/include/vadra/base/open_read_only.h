#pragma once
// Opens a file for reading as bytes. Paths are UTF-8 on every system.
#include <fcntl.h>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <string>
#else
#include <unistd.h>
#endif

namespace vadra {

// A descriptor, or -1 with errno set.
inline int OpenReadOnly(const char* path) {
#ifdef _WIN32
  // Binary mode: the C library would otherwise turn CR LF into LF.
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (n <= 0) {
    errno = ENOENT;
    return -1;
  }
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), n);
  const int fd = ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0 && errno == EACCES) {
    // A folder is refused as "permission denied"; say what it is.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) errno = EISDIR;
  }
  return fd;
#else
  // Without O_NONBLOCK a FIFO with no writer would hold open() for ever,
  // past every stop request.
  return ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
#endif
}

}  // namespace vadra
