#pragma once
// Text between the loader (UTF-8) and the Windows API (UTF-16), and the
// system's own words for an error code.
#ifdef _WIN32
#include <string>

namespace vadra {

std::wstring WideFromUtf8(const std::string& s);
std::string Utf8FromWide(const wchar_t* s);
// "The system cannot find the file specified" for ERROR_FILE_NOT_FOUND, without
// the trailing period and line end; "error N" where the system has no text.
std::string SystemErrorText(unsigned long code);

}  // namespace vadra
#endif
