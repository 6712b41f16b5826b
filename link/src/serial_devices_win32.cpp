// The COM ports Windows knows: every COMn the DOS device namespace holds,
// with the device it names (\Device\Serial0, \Device\VCP0, ...).
#include <windows.h>

#include <string>

#include "vadra/link/serial_devices.h"
#include "vadra/link/win32_text.h"

namespace vadra {

std::vector<SerialDevice> ListSerialDevices(const std::string& /*root*/) {
  std::vector<SerialDevice> out;
  wchar_t target[512];
  for (int n = 1; n <= 256; ++n) {
    const std::wstring com = L"COM" + std::to_wstring(n);
    if (::QueryDosDeviceW(com.c_str(), target, static_cast<DWORD>(std::size(target))) == 0) continue;
    SerialDevice d;
    d.comName = "COM" + std::to_string(n);
    d.path = n <= 9 ? d.comName : "\\\\.\\" + d.comName;
    d.stablePath = d.path;
    d.description = Utf8FromWide(target);
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace vadra
