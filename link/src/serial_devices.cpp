/*
 * Lists the serial ports found in the tty class directory of sysfs, sorted by path. Two maps are
 * built first, one of adapter link names and one of COM names, both keyed by the bare device name
 * such as ttyUSB0, and the scan looks each device up in them. The root prefix applies to the
 * places searched, not to the paths returned. A directory that cannot be opened counts as empty.
 */
#include "vadra/link/serial_devices.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "vadra/link/port_names.h"

namespace vadra {

namespace fs = std::filesystem;

namespace {

std::string ReadLine(const fs::path& p) {
  std::ifstream in(p);
  std::string s;
  std::getline(in, s);
  return s;
}

// A ttySn with no UART behind it still has a device node; the kernel reports
// its type as 0 (unknown port) then.
bool HasUart(const fs::path& sysTty) {
  // A missing or unreadable type file gives an empty string, which counts as no UART.
  const std::string type = ReadLine(sysTty / "type");
  return !type.empty() && type != "0";
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices(const std::string& root) {
  std::error_code ec;
  // Adapter names from the persistent links udev keeps.
  std::map<std::string, std::string> byId;
  const fs::path idDir = fs::path(root + "/dev/serial/by-id");
  for (const auto& e : fs::directory_iterator(idDir, ec)) {
    std::error_code lec;
    const fs::path target = fs::read_symlink(e.path(), lec);
    if (lec) continue;
    // A relative target is resolved against the link's directory: "../../ttyUSB0" becomes
    // /dev/ttyUSB0 under the root, giving the key ttyUSB0.
    const std::string dev = (idDir / target).lexically_normal().filename().string();
    byId[dev] = e.path().filename().string();
  }

  // Which COM names reach which device.
  std::map<std::string, std::string> com;
  // Counting down lets the lowest number win, since later entries overwrite earlier ones: if COM5
  // and COM1 reach the same device, it is listed as COM1.
  for (int i = 19; i >= 0; --i) {
    std::string resolved = ResolvePortName(portNames[i]);
    if (!resolved.empty() && resolved[0] == '/') {
      std::error_code cec;
      // Following links lets a COM name set to a by-id link match the device node behind it.
      const fs::path canon = fs::weakly_canonical(root + resolved, cec);
      const std::string key = (cec ? fs::path(root + resolved) : canon).filename().string();
      com[key] = "COM" + std::to_string(i + 1);
    }
  }

  std::vector<SerialDevice> out;
  const fs::path sysDir = fs::path(root + "/sys/class/tty");
  for (const auto& e : fs::directory_iterator(sysDir, ec)) {
    const std::string name = e.path().filename().string();
    const bool usb = name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
    const bool uart = name.rfind("ttyS", 0) == 0 && HasUart(e.path());
    if (!usb && !uart) continue;
    SerialDevice d;
    d.path = "/dev/" + name;
    d.stablePath = d.path;
    if (auto it = byId.find(name); it != byId.end()) {
      d.description = it->second;
      d.stablePath = "/dev/serial/by-id/" + it->second;
    } else if (usb) {
      // The USB serial driver (ftdi_sio, cp210x, cdc_acm) says what kind of adapter it is.
      std::error_code dec;
      const fs::path driver = fs::read_symlink(e.path() / "device" / "driver", dec);
      d.description = dec ? "USB serial" : "USB serial (" + driver.filename().string() + ")";
    } else {
      d.description = "on-board UART";
    }
    if (auto it = com.find(name); it != com.end()) d.comName = it->second;
    out.push_back(std::move(d));
  }
  // Directory order is unspecified. The comparison is by text, so ttyUSB10 comes before ttyUSB2.
  std::sort(out.begin(), out.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
  return out;
}

}  // namespace vadra
