// vadra-load.exe: the windows, or its help and version where it was asked
// for them. Those go to the standard output when it leads somewhere (a pipe,
// a file, the console of a program that started this one with its handles),
// else to the console of the command prompt it was started from, else into a
// message box.
#include <windows.h>

#include <string>

#include "vadra/link/win32_text.h"
#include "vadra/win32/program.h"

namespace {

constexpr char kUsage[] =
    "vadra-load " VADRA_VERSION ": the operator windows that program a receiver board's flash\n"
    "over one serial line.\n"
    "Usage: vadra-load [1|2]\n"
    "\n"
    "Options:\n"
    "  1, 2          choose COM1 or COM2 and press OK by itself; with any arguments at all\n"
    "                the first OK also presses Start\n"
    "  -h, --help    print this help and exit\n"
    "  --version     print the version and exit\n"
    "\n"
    "Environment:\n"
    "  VADRA_COMn     the device COMn opens (else \\\\.\\COMn)\n"
    "  VADRA_MONITOR  the board's own monitor, an S-record file (kinds 9 and 10 need it)\n"
    "  VADRA_FLASH_RANGE\n"
    "                 LO:HI, the board's flash window (such as 0xC00000:0xC7FFFF): ROM\n"
    "                 file data outside it are refused before anything is sent\n"
    "\n"
    "The choice made in the port window is kept under HKEY_CURRENT_USER\\Software\\vadra-load.\n";

void Say(const std::string& text) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE && ::GetFileType(out) != FILE_TYPE_UNKNOWN) {
    if (::GetFileType(out) == FILE_TYPE_CHAR) {
      const std::wstring wide = vadra::WideFromUtf8(text);
      if (::WriteConsoleW(out, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr)) return;
    }
    if (::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return;
  }
  if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
    HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
      const std::wstring wide = vadra::WideFromUtf8("\n" + text);
      const BOOL ok = ::WriteConsoleW(console, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
      ::CloseHandle(console);
      if (ok) return;
    }
  }
  ::MessageBoxW(nullptr, vadra::WideFromUtf8(text).c_str(), L"vadra-load", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  switch (vadra::AnswerBeforeWindows(vadra::win32::CommandLineArguments())) {
    case vadra::EarlyAnswer::Help:
      Say(kUsage);
      return 0;
    case vadra::EarlyAnswer::Version:
      Say("vadra-load " VADRA_VERSION "\n");
      return 0;
    case vadra::EarlyAnswer::None:
      break;
  }
  return vadra::win32::RunProgram();
}
