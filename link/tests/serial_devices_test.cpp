/*
 * Runs the device listing on a made-up sys and dev tree, so the machine's own ports do not matter.
 * Five tty entries go in and three must come out. Their descriptions and stable paths come from
 * the links laid down before the call.
 */
#include "vadra/link/serial_devices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vadra {
namespace {

namespace fs = std::filesystem;

TEST(ListSerialDevices, NamesAdaptersAndSkipsUartsWithoutHardware) {
  // The process id keeps parallel runs apart; leftovers under a reused id are removed first.
  const fs::path root = fs::temp_directory_path() / ("vadra_ports_" + std::to_string(getpid()));
  fs::remove_all(root);
  auto file = [&](const fs::path& p, const std::string& text) {
    fs::create_directories((root / p).parent_path());
    std::ofstream(root / p) << text << "\n";
  };
  file("sys/class/tty/ttyS0/type", "4");  // a 16550A behind it
  file("sys/class/tty/ttyS1/type", "0");  // a node with no UART
  file("sys/class/tty/ttyUSB0/uevent", "");
  file("sys/class/tty/ttyACM0/uevent", "");
  file("sys/class/tty/tty1/uevent", "");  // a console, not a serial port
  fs::create_directories(root / "sys/bus/usb-serial/drivers/ftdi_sio");
  fs::create_directories(root / "sys/class/tty/ttyACM0/device");
  fs::create_directory_symlink(root / "sys/bus/usb-serial/drivers/ftdi_sio",
                               root / "sys/class/tty/ttyACM0/device/driver");
  fs::create_directories(root / "dev/serial/by-id");
  // This link dangles, since no dev/ttyUSB0 is created: the listing must match it without the node
  // existing.
  fs::create_symlink("../../ttyUSB0", root / "dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0");

  // An override would point COM1 elsewhere and break its match with /dev/ttyS0.
  unsetenv("VADRA_COM1");
  const auto devices = ListSerialDevices(root.string());
  // ttyS1 and tty1 drop out; a smaller list must end the test before the indexing below.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].path, "/dev/ttyACM0");
  EXPECT_EQ(devices[0].description, "USB serial (ftdi_sio)");
  EXPECT_EQ(devices[1].path, "/dev/ttyS0");
  EXPECT_EQ(devices[1].comName, "COM1");  // /dev/ttyS0 is what COM1 opens
  EXPECT_EQ(devices[2].path, "/dev/ttyUSB0");
  EXPECT_EQ(devices[2].description, "usb-FTDI_FT232R_A1B2-if00-port0");
  // The stable name is the by-id link when there is one.
  EXPECT_EQ(devices[0].stablePath, "/dev/ttyACM0");
  EXPECT_EQ(devices[2].stablePath, "/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0");
  fs::remove_all(root);
}

}  // namespace
}  // namespace vadra
