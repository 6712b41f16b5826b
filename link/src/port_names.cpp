#include "vadra/link/port_names.h"

#include <cctype>
#include <string_view>
#include <cstdlib>

namespace vadra {

// From row 9 the names take the device-namespace form, which is how COM10 and
// above must be opened where COM names are native.
const char portNames[20][10] = {
    "COM1",        "COM2",        "COM3",        "COM4",        "COM5",
    "COM6",        "COM7",        "COM8",        "COM9",        "\\\\.\\COM10",
    "\\\\.\\COM11", "\\\\.\\COM12", "\\\\.\\COM13", "\\\\.\\COM14", "\\\\.\\COM15",
    "\\\\.\\COM16", "\\\\.\\COM17", "\\\\.\\COM18", "\\\\.\\COM19", "\\\\.\\COM20",
};

namespace {

// The port number of "COMn" or "\\.\COMn" (COM in any case), or 0.
int ComNumber(const std::string& name) {
  std::string_view rest = name;
  if (rest.starts_with("\\\\.\\")) rest.remove_prefix(4);
  if (rest.size() < 4 || rest.size() > 6) return 0;
  for (int i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(rest[i])) != "COM"[i]) return 0;
  }
  rest.remove_prefix(3);
  if (rest[0] == '0') return 0;
  int n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n <= 256 ? n : 0;
}

}  // namespace

std::string ResolvePortName(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  const int n = ComNumber(name);
  if (n == 0) return name;
  const std::string var = "VADRA_COM" + std::to_string(n);
  if (const char* dev = std::getenv(var.c_str()); dev != nullptr && *dev != '\0') return dev;
#ifdef _WIN32
  // The device namespace form opens every COM number, 10 and above included.
  return "\\\\.\\COM" + std::to_string(n);
#else
  return "/dev/ttyS" + std::to_string(n - 1);
#endif
}

}  // namespace vadra
