/*
 * Exercises the simulated line through SerialPort, the same calls used for a real port, and checks
 * the effect at the other end. The fixture joins a VirtualLine, a LinePort on its loader end and a
 * SerialPort made with that LinePort's factory, while the tests act as the board through
 * line.board(). Pacing is switched on only in the test of write duration. The last test builds its
 * own objects, because it has to destroy the line before the port.
 */
#include "vadra/sim/line_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "vadra/link/port.h"
#include "vadra/link/stop.h"

namespace vadra::sim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr UartFormat k8N1{9600, Parity::None, 8, 1};

// Each of line, linePort and port is built from a member declared above it and destroyed before
// it, so their order matters.
class LinePortTest : public ::testing::Test {
 protected:
  void SendFromBoard(std::vector<uint8_t> bytes) { line.board().Send(bytes.data(), bytes.size()); }
  // Drains the board's input without waiting. It keeps only the values, so a test that cares about
  // a break must look at Received::kind itself.
  std::vector<uint8_t> BoardHeard() {
    std::vector<uint8_t> v;
    Received r;
    while (line.board().Receive(r, 0us)) v.push_back(r.value);
    return v;
  }

  VirtualLine line{UartFormat{}, k8N1};
  LinePort linePort{line.loader()};
  StopRequest stop;
  SerialPort port{linePort.Factory(), stop};
};

// OpenPort and SetLineSettings take baud, parity, data bits, stop code: parity 1 is odd, and stop
// code 0 means one stop bit.
TEST_F(LinePortTest, PortFunctionsDriveTheLoaderEnd) {
  ASSERT_TRUE(port.OpenPort("COM1", 38400, 1, 8, 0).ok()) << port.LastPortError();
  EXPECT_EQ(line.loader().Format(), (UartFormat{38400, Parity::Odd, 8, 1}));
  EXPECT_TRUE(linePort.PortOpen());

  ASSERT_TRUE(port.SetLineSettings(9600, 0, 8, 0).ok()) << port.LastPortError();
  EXPECT_EQ(line.loader().Format(), k8N1);
  const uint8_t wake[] = {0x10, 0x27, 0x10, 0x03};
  EXPECT_TRUE(port.WriteBytes(wake, 4).ok());
  EXPECT_EQ(BoardHeard(), (std::vector<uint8_t>{0x10, 0x27, 0x10, 0x03}));

  uint8_t buf[8];
  EXPECT_EQ(port.ReadAvailable(buf, 1), 0);
  SendFromBoard({0x2A, 0x2A});
  EXPECT_EQ(port.ReadAvailable(buf, 1), 1);
  EXPECT_EQ(buf[0], 0x2A);
  // The read above was limited to one byte, so the second 0x2A is still waiting and is all that a
  // read of 8 returns.
  EXPECT_EQ(port.ReadAvailable(buf, 8), 1);

  // An 8N1 ACK read with odd parity is delivered (and passes here anyway).
  ASSERT_TRUE(port.SetLineSettings(9600, 1, 8, 0).ok());
  SendFromBoard({0x06});
  EXPECT_EQ(port.ReadAvailable(buf, 1), 1);
  EXPECT_EQ(buf[0], 0x06);

  EXPECT_TRUE(port.ClosePort().ok());
  EXPECT_FALSE(linePort.PortOpen());
}

TEST_F(LinePortTest, SecondOpenIsInUse) {
  ASSERT_TRUE(port.OpenPort("COM1", 38400, 1, 8, 0).ok());
  EXPECT_FALSE(port.OpenPort("\\\\.\\COM15", 38400, 1, 8, 0).ok());
  // This is the wording Open uses when another driver holds the binding.
  EXPECT_NE(port.LastPortError().find("in use"), std::string::npos) << port.LastPortError();
  // The port functions release the earlier port after the failed attempt.
  EXPECT_FALSE(linePort.PortOpen());
  EXPECT_TRUE(port.OpenPort("COM2", 38400, 1, 8, 0).ok()) << port.LastPortError();

  // Another port on the same end, as a second session choosing this board.
  SerialPort other(linePort.Factory(), stop);
  EXPECT_FALSE(other.OpenPort("COM3", 38400, 1, 8, 0).ok());
  EXPECT_EQ(other.LastPortError(), "port COM3 is in use");
  // The refused open must not release the claim of the port that already holds the line.
  EXPECT_TRUE(port.PortIsOpen());
  const uint8_t b = 0x05;
  EXPECT_TRUE(port.WriteBytes(&b, 1).ok()) << port.LastPortError();
}

TEST_F(LinePortTest, BreakPurgeAndWaits) {
  ASSERT_TRUE(port.OpenPort("COM1", 9600, 0, 8, 0).ok());
  // Empties the board's input first, so that the next thing received is the break.
  BoardHeard();
  EXPECT_EQ(port.SendBreak(20), 0);
  Received r;
  ASSERT_TRUE(line.board().Receive(r, 0us));
  EXPECT_EQ(r.kind, Received::Kind::Break);

  SendFromBoard({1, 2, 3});
  const uint8_t ping = 0x05;
  EXPECT_TRUE(port.WriteBytes(&ping, 1).ok());
  EXPECT_TRUE(port.PurgeInput().ok());
  uint8_t buf[4];
  EXPECT_EQ(port.ReadAvailable(buf, 4), 0);
  EXPECT_EQ(BoardHeard(), std::vector<uint8_t>{0x05});  // the other end keeps its input

  // A break from the board reads as a NUL, as a UART reports one.
  line.board().SetBreak(true);
  line.board().SetBreak(false);
  EXPECT_EQ(port.ReadAvailable(buf, 4), 1);
  EXPECT_EQ(buf[0], 0x00);

  EXPECT_FALSE(port.WaitPortReadable(5ms));
  std::thread board([this] {
    std::this_thread::sleep_for(20ms);
    SendFromBoard({0x06});
  });
  const auto start = Clock::now();
  EXPECT_TRUE(port.WaitPortReadable(5s));
  // The byte comes after about 20 ms; finishing well under the 5 s bound shows that arrival ended
  // the wait.
  EXPECT_LT(Clock::now() - start, 4s);
  board.join();

  // A stop request ends a long wait early.
  port.ReadAvailable(buf, 4);
  stop.Request();
  const auto stopped = Clock::now();
  EXPECT_FALSE(port.WaitPortReadable(5s));
  EXPECT_LT(Clock::now() - stopped, 1s);
}

TEST_F(LinePortTest, PacedWriteLastsItsLineTime) {
  line.SetPacing(true);
  ASSERT_TRUE(port.OpenPort("COM1", 9600, 0, 8, 0).ok());
  std::vector<uint8_t> block(255, 0xA5);
  const auto start = Clock::now();
  EXPECT_TRUE(port.WriteBytes(block.data(), 255).ok()) << port.LastPortError();
  const auto took = Clock::now() - start;
  EXPECT_GT(took, 250ms);  // 2550 bit times at 9600: 266 ms
  EXPECT_LT(took, 2s);
}

TEST_F(LinePortTest, SettingsTheLineCannotCarryFail) {
  ASSERT_TRUE(port.OpenPort("COM1", 9600, 0, 8, 0).ok());
  EXPECT_FALSE(port.SetLineSettings(9600, 5, 8, 0).ok());
  EXPECT_NE(port.LastPortError().find("parity"), std::string::npos);
  // The refused parity code must leave the format set by OpenPort in force.
  EXPECT_EQ(line.loader().Format(), k8N1);

  // LineSettings is listed here as baud, parity, stop code, data bits, while UartFormat puts data
  // bits before stop bits. So {19200, 2, 2, 7} means even parity, two stop bits and seven data
  // bits.
  struct Case {
    LineSettings in;
    bool ok;
    UartFormat out;
  };
  const Case cases[] = {
      {{19200, 2, 2, 7}, true, {19200, Parity::Even, 7, 2}},
      {{115200, 3, 1, 8}, true, {115200, Parity::Mark, 8, 2}},  // 1.5 carried as 2
      {{4800, 4, 0, 5}, true, {4800, Parity::Space, 5, 1}},
      {{0, 0, 0, 8}, false, {}},
      {{9600, 0, 3, 8}, false, {}},
      {{9600, 0, 0, 9}, false, {}},
  };
  for (const Case& c : cases) {
    UartFormat f;
    std::string reason;
    EXPECT_EQ(ToUartFormat(c.in, f, reason), c.ok) << c.in.baudRate << " " << reason;
    if (c.ok) {
      EXPECT_EQ(f, c.out);
    }
  }
}

// The inner block destroys linePort before line, so the Binding's pointer is cleared while the
// line still exists.
TEST(LinePortLifetime, ADriverOutlivingTheLineFailsCleanly) {
  StopRequest stop;
  std::unique_ptr<SerialPort> port;
  {
    VirtualLine line;
    LinePort linePort(line.loader());
    port = std::make_unique<SerialPort>(linePort.Factory(), stop);
    ASSERT_TRUE(port->OpenPort("COM1", 9600, 0, 8, 0).ok());
  }
  const uint8_t b = 0x05;
  const Result<void, LinkError> written = port->WriteBytes(&b, 1);
  ASSERT_FALSE(written.ok());
  // The driver still counts its port as open, so the error is kLineLost and not kNotOpen.
  EXPECT_EQ(written.code(), LinkError::kLineLost);
  EXPECT_NE(port->LastPortError().find("gone"), std::string::npos) << port->LastPortError();
  uint8_t buf[1];
  EXPECT_EQ(port->ReadAvailable(buf, 1), 0);
  // Closing needs only the driver's own claim, so it works without a line.
  EXPECT_TRUE(port->ClosePort().ok());
}

}  // namespace
}  // namespace vadra::sim
