/*
 * Runs the system's open dialog for one existing file, modal to the given owner, and returns the
 * chosen path as UTF-8, or an empty string when the dialog ends without a choice.
 */
#include "vadra/win32/file_dialog.h"

#include <commdlg.h>

#include "vadra/link/win32_text.h"

namespace vadra::win32 {

std::string ChooseExistingFile(HWND owner, const std::string& title, const std::vector<FileFilter>& filters,
                               const std::string& startIn) {
  // Label and patterns, each ended by NUL, the patterns parted by ";", the
  // whole list by a second NUL.
  std::wstring filter;
  for (const FileFilter& f : filters) {
    std::string patterns = f.patterns;
    for (char& c : patterns) {
      // "*.a *.b" becomes "*.a;*.b", so a space parts two patterns and cannot stand inside one.
      if (c == ' ') c = ';';
    }
    filter += WideFromUtf8(f.label) + L'\0' + WideFromUtf8(patterns) + L'\0';
  }
  filter += L'\0';
  // Zeroed because the dialog reads it first as the proposed name: empty proposes none.
  std::wstring file(32768, L'\0');
  const std::wstring wideTitle = WideFromUtf8(title);
  const std::wstring folder = WideFromUtf8(startIn);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrTitle = wideTitle.c_str();
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_NOCHANGEDIR;
  if (!::GetOpenFileNameW(&ofn)) return {};
  return Utf8FromWide(file.c_str());
}

}  // namespace vadra::win32
