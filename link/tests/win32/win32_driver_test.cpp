/*
 * Runs the Win32 serial driver against a real port named by an environment variable, and skips
 * those tests when none is named. The Win32Port fixture opens the port before each test, and the
 * tests then configure it, read, wait and write through the PortDriver interface. The
 * Win32PortNames tests need no port, as they only look at how names are refused.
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

// An unset variable and an empty one both give an empty name, which SetUp takes as no port.
std::string TestPort() {
  const char* p = std::getenv("VADRA_WIN32_TEST_PORT");
  return p != nullptr ? p : "";
}

class Win32Port : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = TestPort();
    if (port_.empty()) GTEST_SKIP() << "VADRA_WIN32_TEST_PORT names no port (scripts/test-windows sets it)";
    // A failed open is fatal here, so googletest does not run the test body on a driver without a
    // port.
    const Result<void, LinkError> opened = driver_->Open(port_);
    ASSERT_TRUE(opened.ok()) << opened.reason();
  }
  // Declared before `driver_`, whose initializer takes it; members are destroyed in reverse, so
  // the driver goes before the stop request it was made with.
  StopRequest stop_;
  std::unique_ptr<PortDriver> driver_ = MakeWin32Driver(stop_);
  std::string port_;
};

// Windows has no 5-bit characters with two stop bits and no 1.5 stop bits
// with 6 to 8 data bits: those are refused, every other format is set and
// read back as asked.
bool Offered(uint16_t dataBits, uint16_t stopBits) {
  // `stopBits` is the loader's code, not a count: 0 is one stop bit, 1 is one and a half, 2 is
  // two.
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
          const Result<void, LinkError> configured = driver_->Configure(s);
          // Names the setting in a failure message, the parity code picking its letter: code 1 is
          // O for odd. The last digit is the stop code, so 8O0 means one stop bit.
          const std::string what = std::to_string(rate) + " " + std::to_string(dataBits) + "NOEMS"[parity] +
                                   std::to_string(stopBits);
          EXPECT_EQ(configured.ok(), Offered(dataBits, stopBits)) << what << ": " << configured.reason();
          if (configured) ++set;
        }
      }
    }
  }
  // Ten rates, five parities, four data sizes and, for each size, two of the three stop codes: 400
  // settings.
  EXPECT_EQ(set, 10 * 5 * 4 * 2);
}

// Parity 5 and 9 data bits each lie one past the last valid value. The plain setting at the end
// shows that a refusal leaves the port usable.
TEST_F(Win32Port, AFormatOutsideTheCodesIsRefusedByName) {
  const Result<void, LinkError> badParity = driver_->Configure(LineSettings{9600, 5, 0, 8});
  ASSERT_FALSE(badParity.ok());
  EXPECT_EQ(badParity.code(), LinkError::kSettingRefused);
  EXPECT_NE(badParity.reason().find("is not offered by " + port_), std::string::npos) << badParity.reason();
  EXPECT_FALSE(driver_->Configure(LineSettings{9600, 0, 0, 9}).ok());
  const Result<void, LinkError> plain = driver_->Configure(LineSettings{38400, 1, 0, 8});
  EXPECT_TRUE(plain.ok()) << plain.reason();
}

// Exclusive: a second opener, this process included, is told the port is in
// use; once closed, the port opens again.
TEST_F(Win32Port, ASecondOpenerIsRefusedUntilTheFirstCloses) {
  StopRequest stop;
  auto second = MakeWin32Driver(stop);
  const Result<void, LinkError> refused = second->Open(port_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.code(), LinkError::kInUse);
  EXPECT_EQ(refused.reason(), "port " + port_ + " is in use");
  // The second driver then opens the port with the same object whose first Open was refused, so a
  // refusal must leave no state behind that blocks a retry.
  ASSERT_TRUE(driver_->Close().ok());
  const Result<void, LinkError> opened = second->Open(port_);
  EXPECT_TRUE(opened.ok()) << opened.reason();
}

TEST_F(Win32Port, NothingReceivedReadsNothingAtOnce) {
  const Result<void, LinkError> configured = driver_->Configure(LineSettings{38400, 1, 0, 8});
  ASSERT_TRUE(configured.ok()) << configured.reason();
  // Bytes already waiting from earlier use of the port would make the read below return them.
  ASSERT_TRUE(driver_->Purge(true, true).ok());
  uint8_t buf[16];
  const Clock::time_point t0 = Clock::now();
  EXPECT_EQ(driver_->Read(buf, sizeof buf), 0u);
  EXPECT_LT(Clock::now() - t0, milliseconds(100));
}

// A wait with nothing to read lasts its bound and no longer; a stop request
// ends a long one at once.
TEST_F(Win32Port, AWaitEndsAtItsBoundOrAtAStop) {
  const Result<void, LinkError> configured = driver_->Configure(LineSettings{38400, 1, 0, 8});
  ASSERT_TRUE(configured.ok()) << configured.reason();
  Clock::time_point t0 = Clock::now();
  EXPECT_FALSE(driver_->WaitReadable(milliseconds(150)));
  const auto waited = Clock::now() - t0;
  // The lower limit sits 10 ms under the bound asked for, so a wait that wakes slightly early
  // still passes.
  EXPECT_GE(waited, milliseconds(140));
  EXPECT_LT(waited, milliseconds(1000));

  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(100));
    stop_.Request();
  });
  t0 = Clock::now();
  EXPECT_FALSE(driver_->WaitReadable(std::chrono::seconds(30)));
  // The request comes about 100 ms in, which leaves some 400 ms for the wait to notice it, far
  // from its 30 s.
  EXPECT_LT(Clock::now() - t0, milliseconds(500));
  stopper.join();
}

// Bytes written go out whole within the write bound.
TEST_F(Win32Port, AWriteCompletesWithinItsBound) {
  const Result<void, LinkError> configured = driver_->Configure(LineSettings{9600, 1, 0, 8});
  ASSERT_TRUE(configured.ok()) << configured.reason();
  uint8_t bytes[255];
  for (int i = 0; i < 255; ++i) bytes[i] = static_cast<uint8_t>(i);
  // At 9600 with parity a character takes 11 bits, so 255 of them need about 292 ms; the bound of
  // 10 ms per byte allows 2550 ms.
  const Result<void, LinkError> written = driver_->Write(bytes, sizeof bytes, milliseconds(10 * 255));
  EXPECT_TRUE(written.ok()) << written.reason();
}

TEST(Win32PortNames, AMissingPortIsNamed) {
  StopRequest stop;
  auto driver = MakeWin32Driver(stop);
  // The second name is given with the device prefix, but the reason must show it without, as the
  // user knows it. Neither port may exist on the test machine.
  for (const auto& [name, shown] : {std::pair{"COM19", "COM19"}, std::pair{"\\\\.\\COM20", "COM20"}}) {
    const Result<void, LinkError> opened = driver->Open(name);
    ASSERT_FALSE(opened.ok()) << name;
    EXPECT_EQ(opened.code(), LinkError::kNoSuchDevice);
    EXPECT_EQ(opened.reason(), std::string("no such device ") + shown);
  }
}

TEST(Win32PortNames, RemotePortsAreRefusedByName) {
  StopRequest stop;
  // The factory still returns a driver for a remote name; the refusal comes from its Open, as an
  // ordinary error with a reason to show.
  auto driver = DefaultPortDriverFactory()("rfc2217://localhost:2000", stop);
  const Result<void, LinkError> opened = driver->Open("rfc2217://localhost:2000");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.code(), LinkError::kNoDriver);
  EXPECT_EQ(opened.reason(), "remote ports (rfc2217://) are not supported in this build");
}

}  // namespace
}  // namespace vadra
