/*
 * Converts text between UTF-8 and the wide strings of the Windows API, and turns a system error
 * code into one line for a message. SystemErrorText has the system allocate the wide text, narrows
 * it through Utf8FromWide and frees it.
 */
#include "vadra/link/win32_text.h"

#include <windows.h>

namespace vadra {

std::wstring WideFromUtf8(const std::string& s) {
  if (s.empty()) return {};
  // A first call without a buffer only counts; a count of 0 means failure and gives an empty
  // string.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Utf8FromWide(const wchar_t* s) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  // The length -1 makes the count include the terminator: "COM" counts 4 and is cut back to 3,
  // while 1 is an empty text and 0 a failure.
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

std::string SystemErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 && text != nullptr ? Utf8FromWide(text) : std::string();
  if (text != nullptr) ::LocalFree(text);
  // System messages end in a full stop and a line break, which would split the sentence they are
  // put into.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out.empty() ? "error " + std::to_string(code) : out;
}

}  // namespace vadra
