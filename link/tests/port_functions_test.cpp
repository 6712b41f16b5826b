// The port functions over a recording driver: their order of steps, their
// states, and what they hand the driver.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "vadra/link/port.h"
#include "vadra/link/port_driver.h"
#include "vadra/link/serial_io.h"
#include "vadra/link/stop.h"

namespace vadra {
namespace {

// The log is shared by a test and the drivers its ports make. It lives in the fixture, not in a
// driver, so the entries can still be read once a port has let its driver go. Tests clear the
// calls to leave out setup steps, and set the flags to make later driver calls fail.
struct Record {
  std::vector<std::string> calls;
  // Counts the drivers the factory made, not the opens, so 0 shows that a port never asked for
  // one.
  int made = 0;
  bool openFails = false;
  // One flag fails both calls, but with different codes, kLineLost for the purge and kIoFailed for
  // the close, so a test can tell which failure reached it.
  bool purgeAndCloseFail = false;
};

class RecordingDriver final : public PortDriver {
 public:
  // The driver keeps a reference, so the record must outlive every driver made on it.
  explicit RecordingDriver(Record& r) : r_(r) {}
  Result<void, LinkError> Open(const std::string& device) override {
    // The entry is made before the failure is decided, so a refused open shows up in the record
    // too.
    r_.calls.push_back("open " + device);
    if (r_.openFails) return Fail(LinkError::kInUse, "port " + device + " is in use");
    return {};
  }
  Result<void, LinkError> Configure(const LineSettings& s) override {
    // The entry follows the field order of LineSettings, with stop bits before data bits: {9600,
    // 0, 0, 8} becomes "configure 9600 p0 s0 d8".
    r_.calls.push_back("configure " + std::to_string(s.baudRate) + " p" + std::to_string(s.parity) +
                       " s" + std::to_string(s.stopBits) + " d" + std::to_string(s.dataBits));
    return {};
  }
  Result<void, LinkError> Write(const uint8_t*, size_t n, std::chrono::milliseconds bound) override {
    // The bytes themselves are ignored; the record keeps their number and the time bound in
    // milliseconds.
    r_.calls.push_back("write " + std::to_string(n) + " within " + std::to_string(bound.count()));
    return {};
  }
  size_t Read(uint8_t*, size_t max) override {
    r_.calls.push_back("read " + std::to_string(max));
    // No byte is ever delivered, so reads can only be judged by the limit they asked for.
    return 0;
  }
  bool WaitReadable(std::chrono::microseconds) override { return false; }
  Result<void, LinkError> Purge(bool in, bool out) override {
    // The entry names just the directions asked for: "purge in", "purge out" or "purge in out".
    r_.calls.push_back(std::string("purge") + (in ? " in" : "") + (out ? " out" : ""));
    if (r_.purgeAndCloseFail) return Fail(LinkError::kLineLost, "device gone");
    return {};
  }
  Result<void, LinkError> SetBreak(bool on) override {
    r_.calls.push_back(on ? "break on" : "break off");
    return {};
  }
  Result<void, LinkError> Close() override {
    r_.calls.push_back("close");
    if (r_.purgeAndCloseFail) return Fail(LinkError::kIoFailed, "Input/output error");
    return {};
  }

 private:
  Record& r_;
};

class PortFunctions : public ::testing::Test {
 protected:
  // Every driver the tests' ports and links open: one on the record.
  PortDriverFactory Recording() {
    // The factory captures the fixture, so ports built with it must not outlive the test. It
    // ignores the name and the stop request; the name reaches the record later, through Open.
    return [this](const std::string&, const StopRequest&) {
      ++rec.made;
      return std::make_unique<RecordingDriver>(rec);
    };
  }

  Record rec;
  StopRequest stop;
  // Declared last, so it is destroyed first, while the record its driver writes to still exists.
  SerialPort port{Recording(), stop};
};

using Calls = std::vector<std::string>;

TEST_F(PortFunctions, NothingOpenedYetFailsWithoutADriver) {
  uint8_t b[4] = {1, 2, 3, 4};
  const Result<void, LinkError> purged = port.PurgeInput();
  ASSERT_FALSE(purged.ok());
  EXPECT_EQ(purged.code(), LinkError::kNotOpen);
  EXPECT_EQ(port.LastPortError(), "no port opened yet");
  EXPECT_FALSE(port.SetLineSettings(9600, 0, 8, 0).ok());
  EXPECT_FALSE(port.WriteBytes(b, 4).ok());
  EXPECT_EQ(port.ReadAvailable(b, 4), 0);
  // SendBreak gives 0 with no port as well, so its result does not tell whether a break was sent.
  EXPECT_EQ(port.SendBreak(1), 0);
  EXPECT_FALSE(port.ClosePort().ok());
  EXPECT_FALSE(port.PortIsOpen());
  // None of the calls above went to the factory.
  EXPECT_EQ(rec.made, 0);
}

TEST_F(PortFunctions, OpenAppliesSettingsBetweenPurges) {
  EXPECT_TRUE(port.OpenPort("COM2", 38400, 1, 8, 0).ok());
  EXPECT_TRUE(port.PortIsOpen());
  EXPECT_FALSE(port.LastFailure().has_value());
  EXPECT_EQ(port.LastPortError(), "");
  // Input is dropped before the new settings go in, and both directions after them, so bytes
  // framed under the old settings are not mixed with later ones.
  EXPECT_EQ(rec.calls, (Calls{"open COM2", "purge in", "configure 38400 p1 s0 d8", "purge in out"}));

  // Argument order: parity, data bits, stop bits; the record keeps stop bits first.
  rec.calls.clear();
  EXPECT_TRUE(port.SetLineSettings(115200, 2, 7, 1).ok());
  EXPECT_EQ(rec.calls, (Calls{"purge in", "configure 115200 p2 s1 d7", "purge in out"}));
}

TEST_F(PortFunctions, WriteReadBreakAndCloseReachTheDriver) {
  ASSERT_TRUE(port.OpenPort("COM1", 9600, 0, 8, 0).ok());
  // Drops the four entries of the open, so the list below holds only what follows.
  rec.calls.clear();
  uint8_t buf[300] = {};
  // The port works out the bound itself: 255 bytes give 2550 ms, or 10 ms a byte. At 9600 baud a
  // 10-bit character takes about 1 ms, so the line has ample time.
  EXPECT_TRUE(port.WriteBytes(buf, 255).ok());
  EXPECT_EQ(port.ReadAvailable(buf, 1), 0);
  EXPECT_EQ(port.ReadAvailable(buf, 300), 0);  // never more than the 256-byte buffer
  EXPECT_TRUE(port.PurgeInput().ok());
  EXPECT_TRUE(port.PurgeOutput().ok());
  EXPECT_EQ(port.SendBreak(-5), 0);            // no break without end
  EXPECT_TRUE(port.ClosePort().ok());
  // Even the negative duration produced a matched pair, on and then off, so the line is not left
  // in break.
  EXPECT_EQ(rec.calls, (Calls{"write 255 within 2550", "read 1", "read 256", "purge in", "purge out",
                              "break on", "break off", "close"}));
}

TEST_F(PortFunctions, SendBreakHoldsTheLineForItsTime) {
  ASSERT_TRUE(port.OpenPort("COM1", 9600, 0, 8, 0).ok());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(port.SendBreak(100), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
}

TEST_F(PortFunctions, FailedOpenKeepsItsReasonAndEveryCallFails) {
  rec.openFails = true;
  EXPECT_FALSE(port.OpenPort("COM4", 38400, 1, 8, 0).ok());
  EXPECT_EQ(port.LastPortError(), "port COM4 is in use");
  EXPECT_FALSE(port.PortIsOpen());
  uint8_t b[2] = {};
  const Result<void, LinkError> written = port.WriteBytes(b, 2);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.code(), LinkError::kInUse);  // as the open failed, not merely "not open"
  EXPECT_EQ(port.LastPortError(), "port COM4 is in use");
  ASSERT_TRUE(port.LastFailure().has_value());
  EXPECT_EQ(port.LastFailure()->code, LinkError::kInUse);
  EXPECT_EQ(port.ReadAvailable(b, 2), 0);
  EXPECT_FALSE(port.SetLineSettings(9600, 0, 8, 0).ok());
  EXPECT_FALSE(port.PurgeInput().ok());
  EXPECT_FALSE(port.ClosePort().ok());
  // After the refused open nothing more reached the driver, not even a close.
  EXPECT_EQ(rec.calls, (Calls{"open COM4"}));

  // With nothing open the wait sleeps its bound instead of returning at once.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(port.WaitPortReadable(std::chrono::milliseconds(50)));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
}

TEST_F(PortFunctions, ClosedPortFailsEveryCall) {
  ASSERT_TRUE(port.OpenPort("COM1", 9600, 0, 8, 0).ok());
  ASSERT_TRUE(port.ClosePort().ok());
  // With the record empty from here, the last check proves that no call passes a closed port, a
  // second close included.
  rec.calls.clear();
  uint8_t b[2] = {};
  const Result<void, LinkError> written = port.WriteBytes(b, 2);
  ASSERT_FALSE(written.ok());
  // A port closed on purpose reports kNotOpen, whereas one whose open failed goes on reporting the
  // reason of that failure.
  EXPECT_EQ(written.code(), LinkError::kNotOpen);
  EXPECT_EQ(port.LastPortError(), "port COM1 is closed");
  EXPECT_EQ(port.ReadAvailable(b, 2), 0);
  EXPECT_FALSE(port.PurgeInput().ok());
  EXPECT_FALSE(port.PurgeOutput().ok());
  EXPECT_FALSE(port.ClosePort().ok());
  EXPECT_TRUE(rec.calls.empty());
}

TEST_F(PortFunctions, DriverFailuresKeepTheirCodeUnderThePortsWords) {
  ASSERT_TRUE(port.OpenPort("COM1", 9600, 0, 8, 0).ok());
  // Set only after the open, because opening purges too and would fail with this flag.
  rec.purgeAndCloseFail = true;
  const Result<void, LinkError> purged = port.PurgeInput();
  ASSERT_FALSE(purged.ok());
  EXPECT_EQ(purged.code(), LinkError::kLineLost);
  // The port puts its own words and the device name in front of the driver's text and passes the
  // code through unchanged.
  EXPECT_EQ(purged.reason(), "could not discard the input of COM1: device gone");
  const Result<void, LinkError> closed = port.ClosePort();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.code(), LinkError::kIoFailed);
  EXPECT_EQ(closed.reason(), "could not close COM1: Input/output error");
  EXPECT_EQ(port.LastPortError(), closed.reason());
  EXPECT_FALSE(port.PortIsOpen());  // a failed close still lets go of the port
}

TEST_F(PortFunctions, ReopenTriesTheNewPortBeforeReleasingTheOld) {
  ASSERT_TRUE(port.OpenPort("COM1", 9600, 0, 8, 0).ok());
  rec.calls.clear();
  rec.openFails = true;
  EXPECT_FALSE(port.OpenPort("COM1", 9600, 0, 8, 0).ok());
  // The refused open is logged first and the old driver's close second. The old port is given up
  // even though the new one failed, so the port ends up closed.
  EXPECT_EQ(rec.calls, (Calls{"open COM1", "close"}));
  EXPECT_FALSE(port.PortIsOpen());
}

TEST_F(PortFunctions, PortsOfOneProcessAreIndependent) {
  // Both ports share the record and the stop request, so any difference between them comes from
  // state each one holds itself.
  SerialPort other(Recording(), stop);
  ASSERT_TRUE(port.OpenPort("COM1", 9600, 0, 8, 0).ok());
  EXPECT_FALSE(other.PortIsOpen());
  EXPECT_FALSE(other.ClosePort().ok());
  EXPECT_EQ(other.LastPortError(), "no port opened yet");
  EXPECT_TRUE(port.PortIsOpen());
  EXPECT_EQ(port.LastPortError(), "");
}

TEST_F(PortFunctions, SerialIoOpensItsPortWithTheDefaults) {
  // The name goes to the driver as given; resolving it is the driver's part.
  for (const char* name : {"\\\\.\\COM15", "\\\\.\\COM14", "COM9", "/dev/ttyUSB0"}) {
    rec.calls.clear();
    {
      // The inner scope destroys the object before the record is compared; that is where the final
      // "close" comes from.
      SerialIO io(name, Recording(), stop);
      EXPECT_EQ(io.portName, name);
      EXPECT_TRUE(io.port.PortIsOpen());
      EXPECT_EQ(io.receiveDeadline, 0);
      EXPECT_EQ(io.settings, kDefaultLineSettings);
    }
    EXPECT_EQ(rec.calls, (Calls{std::string("open ") + name, "purge in", "configure 38400 p1 s0 d8",
                                "purge in out", "close"}));
  }
}

TEST_F(PortFunctions, SerialIoWithoutADriverOpensNothing) {
  // A factory may return no driver. The constructor still succeeds, and the failure is kept in the
  // port for later calls to report.
  SerialIO io("COM21", [](const std::string&, const StopRequest&) { return nullptr; }, stop);
  EXPECT_FALSE(io.port.PortIsOpen());
  uint8_t b = 0;
  const Result<void, LinkError> written = io.port.WriteBytes(&b, 1);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.code(), LinkError::kNoDriver);
  EXPECT_EQ(io.port.LastPortError(), "no driver for port COM21");
  EXPECT_EQ(io.port.ReadAvailable(&b, 1), 0);
}

TEST_F(PortFunctions, ApplySettingsSaturatesWideCodes) {
  SerialIO io("COM1", Recording(), stop);
  rec.calls.clear();
  // 257 must not wrap into odd parity.
  (void)io.ApplySettings(LineSettings{9600, 257, 0, 8});
  // Entry 0 is the purge, entry 1 the settings. Cut to 8 bits, 257 would be 1, a valid parity;
  // held at 255 it stays a code that a driver can refuse.
  EXPECT_EQ(rec.calls[1], "configure 9600 p255 s0 d8");
}

}  // namespace
}  // namespace vadra
