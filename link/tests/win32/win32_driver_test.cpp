/*
 * Runs the Windows serial driver against the port named in an environment variable, and checks its
 * error texts for names it can't open. The fixture opens the port before each of its tests and
 * skips them when no port is named, while the Win32PortNames tests need none. Tests that read,
 * wait or write first call Configure, so they don't depend on the format another test left behind.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "vadra/link/port_driver.h"
#include "vadra/link/stop.h"

namespace vadra {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An unset variable gives an empty string, since a std::string must not be built from a null
// pointer.
std::string TestPort() {
  const char* p = std::getenv("VADRA_WIN32_TEST_PORT");
  return p != nullptr ? p : "";
}

// The order of the members matters: stop_ is handed to the driver as it is made, so it must be
// constructed before driver_ and destroyed after it.
class Win32Port : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = TestPort();
    // Leaves SetUp at once, so the port is not opened and the test body does not run.
    if (port_.empty()) GTEST_SKIP() << "VADRA_WIN32_TEST_PORT names no port (scripts/test-windows sets it)";
    std::string reason;
    ASSERT_TRUE(driver_->Open(port_, reason)) << reason;
  }
  StopRequest stop_;
  std::unique_ptr<PortDriver> driver_ = MakeWin32Driver(stop_);
  std::string port_;
};

// Windows has no 5-bit characters with two stop bits and no 1.5 stop bits
// with 6 to 8 data bits: those are refused, every other format is set and
// read back as asked.
bool Offered(uint16_t dataBits, uint16_t stopBits) {
  // Stop bits are codes here: 0 is one, 1 is one and a half, 2 is two. Each data size is thus left
  // with two of the three.
  if (dataBits == 5) return stopBits != 2;
  return stopBits != 1;
}

TEST_F(Win32Port, EverySettingIsReadBackAsSet) {
  int set = 0;
  for (int32_t rate : {110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}) {
    for (uint16_t parity = 0; parity <= 4; ++parity) {
      for (uint16_t dataBits = 5; dataBits <= 8; ++dataBits) {
        for (uint16_t stopBits = 0; stopBits <= 2; ++stopBits) {
          const LineSettings s{rate, parity, stopBits, dataBits};
          std::string reason;
          const bool ok = driver_->Configure(s, reason);
          // Names the failing format, with the parity code picking its letter: "9600 8E0" is even
          // parity with stop code 0, which means one stop bit.
          const std::string what = std::to_string(rate) + " " + std::to_string(dataBits) + "NOEMS"[parity] +
                                   std::to_string(stopBits);
          EXPECT_EQ(ok, Offered(dataBits, stopBits)) << what << ": " << reason;
          if (ok) ++set;
        }
      }
    }
  }
  // Ten rates, five parities, four data sizes and two allowed stop codes each: 400 formats.
  EXPECT_EQ(set, 10 * 5 * 4 * 2);
}

TEST_F(Win32Port, AFormatOutsideTheCodesIsRefusedByName) {
  std::string reason;
  EXPECT_FALSE(driver_->Configure(LineSettings{9600, 5, 0, 8}, reason));
  EXPECT_NE(reason.find("is not offered by " + port_), std::string::npos) << reason;
  EXPECT_FALSE(driver_->Configure(LineSettings{9600, 0, 0, 9}, reason));
  // A refused format must leave the port open and still able to take a valid one.
  EXPECT_TRUE(driver_->Configure(LineSettings{38400, 1, 0, 8}, reason)) << reason;
}

// Exclusive: a second opener, this process included, is told the port is in
// use; once closed, the port opens again.
TEST_F(Win32Port, ASecondOpenerIsRefusedUntilTheFirstCloses) {
  StopRequest stop;
  auto second = MakeWin32Driver(stop);
  std::string reason;
  EXPECT_FALSE(second->Open(port_, reason));
  EXPECT_EQ(reason, "port " + port_ + " is in use");
  ASSERT_TRUE(driver_->Close());
  EXPECT_TRUE(second->Open(port_, reason)) << reason;
}

TEST_F(Win32Port, NothingReceivedReadsNothingAtOnce) {
  std::string reason;
  ASSERT_TRUE(driver_->Configure(LineSettings{38400, 1, 0, 8}, reason)) << reason;
  // Empties both directions, so that bytes left from before don't count as received.
  ASSERT_TRUE(driver_->Purge(true, true));
  uint8_t buf[16];
  const Clock::time_point t0 = Clock::now();
  EXPECT_EQ(driver_->Read(buf, sizeof buf), 0u);
  EXPECT_LT(Clock::now() - t0, milliseconds(100));
}

// A wait with nothing to read lasts its bound and no longer; a stop request
// ends a long one at once.
TEST_F(Win32Port, AWaitEndsAtItsBoundOrAtAStop) {
  std::string reason;
  ASSERT_TRUE(driver_->Configure(LineSettings{38400, 1, 0, 8}, reason)) << reason;
  Clock::time_point t0 = Clock::now();
  EXPECT_FALSE(driver_->WaitReadable(milliseconds(150)));
  const auto waited = Clock::now() - t0;
  // Leaves 10 ms below the bound for the coarse ticks of Windows timers.
  EXPECT_GE(waited, milliseconds(140));
  EXPECT_LT(waited, milliseconds(1000));

  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(100));
    stop_.Request();
  });
  t0 = Clock::now();
  EXPECT_FALSE(driver_->WaitReadable(std::chrono::seconds(30)));
  // The request comes about 100 ms into the wait, so the driver has some 400 ms to notice it.
  EXPECT_LT(Clock::now() - t0, milliseconds(500));
  stopper.join();
}

// Bytes written go out whole within the write bound.
TEST_F(Win32Port, AWriteCompletesWithinItsBound) {
  std::string reason;
  ASSERT_TRUE(driver_->Configure(LineSettings{9600, 1, 0, 8}, reason)) << reason;
  uint8_t bytes[255];
  for (int i = 0; i < 255; ++i) bytes[i] = static_cast<uint8_t>(i);
  // With parity a character takes 11 bits, so 255 of them need about 292 ms at 9600 baud, well
  // inside the bound of 2550 ms.
  EXPECT_TRUE(driver_->Write(bytes, sizeof bytes, milliseconds(10 * 255), reason)) << reason;
}

// Relies on a machine without COM19 and COM20. The device prefix of the second name is left out of
// the message.
TEST(Win32PortNames, AMissingPortIsNamed) {
  StopRequest stop;
  auto driver = MakeWin32Driver(stop);
  std::string reason;
  EXPECT_FALSE(driver->Open("COM19", reason));
  EXPECT_EQ(reason, "no such device COM19");
  EXPECT_FALSE(driver->Open("\\\\.\\COM20", reason));
  EXPECT_EQ(reason, "no such device COM20");
}

TEST(Win32PortNames, RemotePortsAreRefusedByName) {
  StopRequest stop;
  // The factory returns a driver for a remote name as well; the refusal comes from Open, with a
  // reason.
  auto driver = DefaultPortDriverFactory()("rfc2217://localhost:2000", stop);
  std::string reason;
  EXPECT_FALSE(driver->Open("rfc2217://localhost:2000", reason));
  EXPECT_EQ(reason, "remote ports (rfc2217://) are not supported in this build");
}

}  // namespace
}  // namespace vadra
