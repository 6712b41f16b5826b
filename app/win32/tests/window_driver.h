#pragma once
// Driving the windows from a test on their own thread: serving their
// messages while waiting for a condition, pressing buttons as a click does,
// dropping a file, and a scratch current directory for the ROM file.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vadra::win32::drive {

// Serves the thread's messages until `done` holds or `limit` passed; the
// last answer of `done`.
bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Serves the messages for `time`.
void ServeFor(std::chrono::milliseconds time);

// BM_CLICK: the button's own press and release, so its parent is told as
// for a mouse click.
void Click(HWND button);

// A WM_DROPFILES of `files` onto `window`, as the shell sends it.
void DropFiles(HWND window, const std::vector<std::string>& files);

// A fresh directory made current for the object's life.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& Path() const { return dir_; }
  std::string File(const std::string& name) const;  // UTF-8 path of a file in it

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

}  // namespace vadra::win32::drive
