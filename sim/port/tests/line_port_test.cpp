#include "vadra/sim/line_port.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "vadra/link/port.h"
#include "vadra/link/stop.h"

namespace vadra::sim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr UartFormat k8N1{9600, Parity::None, 8, 1};

class LinePortTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (PortIsOpen()) ClosePort();
    ClearStop();
  }
  void SendFromBoard(std::vector<uint8_t> bytes) { line.board().Send(bytes.data(), bytes.size()); }
  std::vector<uint8_t> BoardHeard() {
    std::vector<uint8_t> v;
    Received r;
    while (line.board().Receive(r, 0us)) v.push_back(r.value);
    return v;
  }

  VirtualLine line{UartFormat{}, k8N1};
  LinePortInstallation installation{line.loader()};
};

TEST_F(LinePortTest, PortFunctionsDriveTheLoaderEnd) {
  ASSERT_EQ(OpenPort("COM1", 38400, 1, 8, 0), 0) << LastPortError();
  EXPECT_EQ(line.loader().Format(), (UartFormat{38400, Parity::Odd, 8, 1}));
  EXPECT_TRUE(installation.PortOpen());

  ASSERT_EQ(SetLineSettings(9600, 0, 8, 0), 0) << LastPortError();
  EXPECT_EQ(line.loader().Format(), k8N1);
  const uint8_t wake[] = {0x10, 0x27, 0x10, 0x03};
  EXPECT_EQ(WriteBytes(wake, 4), 0);
  EXPECT_EQ(BoardHeard(), (std::vector<uint8_t>{0x10, 0x27, 0x10, 0x03}));

  uint8_t buf[8];
  EXPECT_EQ(ReadAvailable(buf, 1), 0);
  SendFromBoard({0x2A, 0x2A});
  EXPECT_EQ(ReadAvailable(buf, 1), 1);
  EXPECT_EQ(buf[0], 0x2A);
  EXPECT_EQ(ReadAvailable(buf, 8), 1);

  // An 8N1 ACK read with odd parity is delivered (and passes here anyway).
  ASSERT_EQ(SetLineSettings(9600, 1, 8, 0), 0);
  SendFromBoard({0x06});
  EXPECT_EQ(ReadAvailable(buf, 1), 1);
  EXPECT_EQ(buf[0], 0x06);

  EXPECT_EQ(ClosePort(), 0);
  EXPECT_FALSE(installation.PortOpen());
}

TEST_F(LinePortTest, SecondOpenIsInUse) {
  ASSERT_EQ(OpenPort("COM1", 38400, 1, 8, 0), 0);
  EXPECT_EQ(OpenPort("\\\\.\\COM15", 38400, 1, 8, 0), 1);
  EXPECT_NE(LastPortError().find("in use"), std::string::npos) << LastPortError();
  // The port functions release the earlier port after the failed attempt.
  EXPECT_FALSE(installation.PortOpen());
  EXPECT_EQ(OpenPort("COM2", 38400, 1, 8, 0), 0) << LastPortError();
}

TEST_F(LinePortTest, BreakPurgeAndWaits) {
  ASSERT_EQ(OpenPort("COM1", 9600, 0, 8, 0), 0);
  BoardHeard();
  EXPECT_EQ(SendBreak(20), 0);
  Received r;
  ASSERT_TRUE(line.board().Receive(r, 0us));
  EXPECT_EQ(r.kind, Received::Kind::Break);

  SendFromBoard({1, 2, 3});
  const uint8_t ping = 0x05;
  WriteBytes(&ping, 1);
  EXPECT_EQ(PurgeInput(), 0);
  uint8_t buf[4];
  EXPECT_EQ(ReadAvailable(buf, 4), 0);
  EXPECT_EQ(BoardHeard(), std::vector<uint8_t>{0x05});  // the other end keeps its input

  // A break from the board reads as a NUL, as a UART reports one.
  line.board().SetBreak(true);
  line.board().SetBreak(false);
  EXPECT_EQ(ReadAvailable(buf, 4), 1);
  EXPECT_EQ(buf[0], 0x00);

  EXPECT_FALSE(WaitPortReadable(5ms));
  std::thread board([&] {
    std::this_thread::sleep_for(20ms);
    SendFromBoard({0x06});
  });
  const auto start = Clock::now();
  EXPECT_TRUE(WaitPortReadable(5s));
  EXPECT_LT(Clock::now() - start, 4s);
  board.join();

  // A stop request ends a long wait early.
  ReadAvailable(buf, 4);
  RequestStop();
  const auto stopped = Clock::now();
  EXPECT_FALSE(WaitPortReadable(5s));
  EXPECT_LT(Clock::now() - stopped, 1s);
}

TEST_F(LinePortTest, PacedWriteLastsItsLineTime) {
  line.SetPacing(true);
  ASSERT_EQ(OpenPort("COM1", 9600, 0, 8, 0), 0);
  std::vector<uint8_t> block(255, 0xA5);
  const auto start = Clock::now();
  EXPECT_EQ(WriteBytes(block.data(), 255), 0) << LastPortError();
  const auto took = Clock::now() - start;
  EXPECT_GT(took, 250ms);  // 2550 bit times at 9600: 266 ms
  EXPECT_LT(took, 2s);
}

TEST_F(LinePortTest, SettingsTheLineCannotCarryFail) {
  ASSERT_EQ(OpenPort("COM1", 9600, 0, 8, 0), 0);
  EXPECT_EQ(SetLineSettings(9600, 5, 8, 0), 1);
  EXPECT_NE(LastPortError().find("parity"), std::string::npos);
  EXPECT_EQ(line.loader().Format(), k8N1);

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

TEST(LinePortLifetime, ADriverOutlivingTheLineFailsCleanly) {
  {
    VirtualLine line;
    LinePortInstallation installation(line.loader());
    ASSERT_EQ(OpenPort("COM1", 9600, 0, 8, 0), 0);
  }
  const uint8_t b = 0x05;
  EXPECT_EQ(WriteBytes(&b, 1), 1);
  EXPECT_NE(LastPortError().find("gone"), std::string::npos) << LastPortError();
  uint8_t buf[1];
  EXPECT_EQ(ReadAvailable(buf, 1), 0);
  ClosePort();
}

}  // namespace
}  // namespace vadra::sim
