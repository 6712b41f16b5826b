#pragma once
// The system's file dialog for one existing file.
#include <windows.h>

#include <string>
#include <vector>

namespace vadra::win32 {

struct FileFilter {
  std::string label;     // "ROM files (*.rom *.s19)"
  std::string patterns;  // "*.rom *.s19"
};

// The file chosen (UTF-8), or empty when the dialog was cancelled. Modal to
// `owner`; the window thread's other windows keep being served meanwhile.
std::string ChooseExistingFile(HWND owner, const std::string& title, const std::vector<FileFilter>& filters,
                               const std::string& startIn);

}  // namespace vadra::win32
