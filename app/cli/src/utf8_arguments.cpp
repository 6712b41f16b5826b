/*
 * Splits the Windows command line into UTF-8 strings and an argv-style pointer array that ends in
 * a null.
 */
#include "utf8_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "vadra/link/win32_text.h"

namespace vadra::cli {

Utf8Arguments::Utf8Arguments() {
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (wide != nullptr) {
    for (int i = 0; i < n; ++i) texts_.push_back(Utf8FromWide(wide[i]));
    ::LocalFree(wide);
  }
  // A separate pass, because growing texts_ can move its strings and leave earlier pointers
  // dangling.
  for (std::string& t : texts_) pointers_.push_back(t.data());
  pointers_.push_back(nullptr);
}

}  // namespace vadra::cli
