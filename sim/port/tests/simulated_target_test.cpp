#include "vadra/sim/simulated_target.h"

#include <gtest/gtest.h>

#include <vector>

#include "vadra/link/port.h"
#include "vadra/link/stop.h"

namespace vadra::sim {
namespace {

using namespace std::chrono_literals;

// Raw ping as the loader puts it on the line; true when ACK or NAK came back.
bool PingAnswered(SerialPort& port) {
  const uint8_t ping[] = {0x05, 0x0A, 0x14, 0x28};
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!port.WriteBytes(ping, sizeof ping)) return false;
    uint8_t b = 0;
    while (port.WaitPortReadable(200ms)) {
      if (port.ReadAvailable(&b, 1) == 1 && (b == 0x06 || b == 0x15)) return true;
    }
  }
  return false;
}

TEST(SimulatedTarget, Kind9WakesThroughThePortFunctions) {
  SimulatedTargetOptions options;
  options.board.kind = 9;
  SimulatedTarget target(options);
  StopRequest stop;
  SerialPort port(target.DriverFactory(), stop);
  ASSERT_TRUE(port.OpenPort("COM1", 38400, 1, 8, 0).ok()) << port.LastPortError();
  EXPECT_TRUE(target.PortOpen());

  ASSERT_TRUE(port.SetLineSettings(9600, 1, 8, 0).ok());
  const uint8_t kind9Message[] = {0x10, 0x1E, 0x4D, 0x10, 0x03};
  EXPECT_TRUE(port.WriteBytes(kind9Message, sizeof kind9Message).ok());
  ASSERT_TRUE(port.SetLineSettings(9600, 0, 8, 0).ok());
  EXPECT_TRUE(PingAnswered(port));
  EXPECT_GE(target.State().pingsAnswered, 1u);
  EXPECT_TRUE(port.ClosePort().ok());
  EXPECT_FALSE(target.PortOpen());

  // The transcript shows the message at odd parity as the board framed it.
  bool sawMessage = false;
  for (const LineEvent& e : target.Transcript()) {
    if (e.kind == LineEvent::Kind::Sent && e.side == LineSide::Loader &&
        e.bytes == std::vector<uint8_t>(kind9Message, kind9Message + 5)) {
      sawMessage = e.format == UartFormat{9600, Parity::Odd, 8, 1};
    }
  }
  EXPECT_TRUE(sawMessage);
}

TEST(SimulatedTarget, ReachesOnlyThePortsOpenedWithItsFactory) {
  StopRequest stop;
  PortDriverFactory factory;
  {
    SimulatedTarget target;
    factory = target.DriverFactory();
    // A port with the default driver is not diverted to the board: a made-up
    // device fails at the platform.
    SerialPort platform({}, stop);
    EXPECT_FALSE(platform.OpenPort("/dev/vadra-no-such-port", 9600, 0, 8, 0).ok());
    EXPECT_EQ(platform.LastPortError(), "no such device /dev/vadra-no-such-port");
    EXPECT_FALSE(target.PortOpen());
  }
  // With the rig gone, its factory reaches no board.
  SerialPort port(factory, stop);
  EXPECT_FALSE(port.OpenPort("COM1", 9600, 0, 8, 0).ok());
  EXPECT_EQ(port.LastPortError(), "simulated line is gone");
}

}  // namespace
}  // namespace vadra::sim
