/*
 * Checks the fixed-width port name table and the resolution of such names to device paths. The
 * table is compared with literal rows, then with names rebuilt by rule. The resolution cases
 * depend on environment variables, so these are set or cleared before the first call.
 */
#include "vadra/link/port_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

namespace vadra {
namespace {

TEST(PortNames, RowsAreTheTable) {
  // 20 rows of 10 bytes: \\.\COM20 takes 9 characters plus its terminator.
  static_assert(sizeof(portNames) == 200);
  const struct {
    int index;
    const char* name;
  } rows[] = {{0, "COM1"},           {8, "COM9"},           {9, "\\\\.\\COM10"},
              {13, "\\\\.\\COM14"},  {14, "\\\\.\\COM15"},  {19, "\\\\.\\COM20"}};
  for (const auto& r : rows) EXPECT_STREQ(portNames[r.index], r.name) << "row " << r.index;

  for (int i = 0; i < 20; ++i) {
    const std::string expect = (i < 9 ? "COM" : "\\\\.\\COM") + std::to_string(i + 1);
    EXPECT_EQ(std::string(portNames[i]), expect);
    // The padding counts too: after COM1, bytes 4 to 9 must be zero.
    for (size_t k = std::strlen(portNames[i]); k < 10; ++k) {
      EXPECT_EQ(portNames[i][k], '\0') << "row " << i << " byte " << k;
    }
  }
}

TEST(PortNames, ResolveMapsComNamesToDevices) {
  ::unsetenv("VADRA_COM1");
  ::unsetenv("VADRA_COM15");
  ::setenv("VADRA_COM3", "/dev/serial/by-id/usb-adapter-if00", 1);
  // COMn gives ttyS(n-1), so COM15 is ttyS14, unless its variable names a device; names outside
  // that form come back unchanged.
  const struct {
    const char* name;
    const char* device;
  } cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"\\\\.\\COM15", "/dev/ttyS14"},
      {"COM3", "/dev/serial/by-id/usb-adapter-if00"},
      {"\\\\.\\COM3", "/dev/serial/by-id/usb-adapter-if00"},
      {"com1", "/dev/ttyS0"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"COM0", "COM0"},
      {"COM", "COM"},
      {"COM1x", "COM1x"},
      {"ttyUSB0", "ttyUSB0"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvePortName(c.name), c.device) << c.name;

  ::setenv("VADRA_COM3", "", 1);  // set but empty: the default device
  EXPECT_EQ(ResolvePortName("COM3"), "/dev/ttyS2");
}

}  // namespace
}  // namespace vadra
