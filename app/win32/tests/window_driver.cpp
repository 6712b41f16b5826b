/*
 * Lets a test play both the operator and the message loop on the windows' own thread. Clicks and
 * drops go through SendMessageW, so the window has handled them when the call returns; what other
 * threads do in response is awaited with ServeUntil.
 */
#include "window_driver.h"

#include <shlobj.h>

#include <cstring>

#include "vadra/app/utf8_path.h"
#include "vadra/link/win32_text.h"
#include "vadra/win32/program.h"

namespace vadra::win32::drive {

bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    ServePendingMessages();
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Asked once more at the limit, so a change since the check above still counts.
    if (left.count() <= 0) return done();
    // Sleeps until a message comes, looking again now and then for changes
    // that came without one (a worker's state).
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left.count(), 10)),
                                QS_ALLINPUT);
  }
}

void ServeFor(std::chrono::milliseconds time) {
  ServeUntil([] { return false; }, time);
}

void Click(HWND button) { ::SendMessageW(button, BM_CLICK, 0, 0); }

void DropFiles(HWND window, const std::vector<std::string>& files) {
  // DROPFILES, then the names, each ended by NUL, and one more NUL.
  std::wstring names;
  for (const std::string& f : files) names += WideFromUtf8(f) + L'\0';
  names += L'\0';
  // For "a" and "bc" the names take six characters, a NUL b c NUL NUL, so 12 bytes follow the
  // header.
  const size_t bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
  HGLOBAL memory = ::GlobalAlloc(GHND, bytes);
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
  // An offset from the start of the structure, not a pointer.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
  ::GlobalUnlock(memory);
  // The window takes the memory over (DragFinish frees it).
  ::SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

ScratchDir::ScratchDir() : previous_(std::filesystem::current_path()) {
  wchar_t temp[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, temp);
  static int made = 0;
  // The process id keeps parallel runs apart, the counter several directories within one run.
  const std::wstring name = L"vadra-win32-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++made);
  dir_ = std::filesystem::path(temp) / name;
  std::filesystem::create_directories(dir_);
  std::filesystem::current_path(dir_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Leaves the directory first, because Windows does not remove a process's current directory. The
  // error_code overloads report failures without throwing out of the destructor.
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(dir_, ec);
}

std::string ScratchDir::File(const std::string& name) const { return Utf8FromPath(dir_ / PathFromUtf8(name)); }

}  // namespace vadra::win32::drive
