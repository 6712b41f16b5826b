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

struct Record {
  std::vector<std::string> calls;
  int made = 0;
  bool openFails = false;
};

class RecordingDriver final : public PortDriver {
 public:
  explicit RecordingDriver(Record& r) : r_(r) {}
  bool Open(const std::string& device, std::string& reason) override {
    r_.calls.push_back("open " + device);
    if (r_.openFails) reason = "port " + device + " is in use";
    return !r_.openFails;
  }
  bool Configure(const LineSettings& s, std::string&) override {
    r_.calls.push_back("configure " + std::to_string(s.baudRate) + " p" + std::to_string(s.parity) +
                       " s" + std::to_string(s.stopBits) + " d" + std::to_string(s.dataBits));
    return true;
  }
  bool Write(const uint8_t*, size_t n, std::chrono::milliseconds bound, std::string&) override {
    r_.calls.push_back("write " + std::to_string(n) + " within " + std::to_string(bound.count()));
    return true;
  }
  size_t Read(uint8_t*, size_t max) override {
    r_.calls.push_back("read " + std::to_string(max));
    return 0;
  }
  bool WaitReadable(std::chrono::microseconds) override { return false; }
  bool Purge(bool in, bool out) override {
    r_.calls.push_back(std::string("purge") + (in ? " in" : "") + (out ? " out" : ""));
    return true;
  }
  bool SetBreak(bool on) override {
    r_.calls.push_back(on ? "break on" : "break off");
    return true;
  }
  bool Close() override {
    r_.calls.push_back("close");
    return true;
  }

 private:
  Record& r_;
};

class PortFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPortDriverFactory([this](const std::string&) {
      ++rec.made;
      return std::make_unique<RecordingDriver>(rec);
    });
  }
  void TearDown() override { SetPortDriverFactory({}); }
  Record rec;
};

using Calls = std::vector<std::string>;

TEST_F(PortFunctions, NothingOpenedYetFailsWithoutADriver) {
  uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_EQ(PurgeInput(), 1);
  EXPECT_EQ(LastPortError(), "no port opened yet");
  EXPECT_EQ(SetLineSettings(9600, 0, 8, 0), 1);
  EXPECT_EQ(WriteBytes(b, 4), 1);
  EXPECT_EQ(ReadAvailable(b, 4), 0);
  EXPECT_EQ(SendBreak(1), 0);
  EXPECT_EQ(ClosePort(), 1);
  EXPECT_FALSE(PortIsOpen());
  EXPECT_EQ(rec.made, 0);
}

TEST_F(PortFunctions, OpenAppliesSettingsBetweenPurges) {
  EXPECT_EQ(OpenPort("COM2", 38400, 1, 8, 0), 0);
  EXPECT_TRUE(PortIsOpen());
  EXPECT_EQ(LastPortError(), "");
  EXPECT_EQ(rec.calls, (Calls{"open COM2", "purge in", "configure 38400 p1 s0 d8", "purge in out"}));

  // Argument order: parity, data bits, stop bits; the record keeps stop bits first.
  rec.calls.clear();
  EXPECT_EQ(SetLineSettings(115200, 2, 7, 1), 0);
  EXPECT_EQ(rec.calls, (Calls{"purge in", "configure 115200 p2 s1 d7", "purge in out"}));
}

TEST_F(PortFunctions, WriteReadBreakAndCloseReachTheDriver) {
  ASSERT_EQ(OpenPort("COM1", 9600, 0, 8, 0), 0);
  rec.calls.clear();
  uint8_t buf[300] = {};
  EXPECT_EQ(WriteBytes(buf, 255), 0);
  EXPECT_EQ(ReadAvailable(buf, 1), 0);
  EXPECT_EQ(ReadAvailable(buf, 300), 0);  // never more than the 256-byte buffer
  EXPECT_EQ(PurgeInput(), 0);
  EXPECT_EQ(SendBreak(-5), 0);            // no break without end
  EXPECT_EQ(ClosePort(), 0);
  EXPECT_EQ(rec.calls, (Calls{"write 255 within 2550", "read 1", "read 256", "purge in", "break on",
                              "break off", "close"}));
}

TEST_F(PortFunctions, SendBreakHoldsTheLineForItsTime) {
  ASSERT_EQ(OpenPort("COM1", 9600, 0, 8, 0), 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(SendBreak(100), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
}

TEST_F(PortFunctions, FailedOpenKeepsItsReasonAndEveryCallFails) {
  rec.openFails = true;
  EXPECT_EQ(OpenPort("COM4", 38400, 1, 8, 0), 1);
  EXPECT_EQ(LastPortError(), "port COM4 is in use");
  EXPECT_FALSE(PortIsOpen());
  uint8_t b[2] = {};
  EXPECT_EQ(WriteBytes(b, 2), 1);
  EXPECT_EQ(LastPortError(), "port COM4 is in use");
  EXPECT_EQ(ReadAvailable(b, 2), 0);
  EXPECT_EQ(SetLineSettings(9600, 0, 8, 0), 1);
  EXPECT_EQ(PurgeInput(), 1);
  EXPECT_EQ(ClosePort(), 1);
  EXPECT_EQ(rec.calls, (Calls{"open COM4"}));

  // With nothing open the wait sleeps its bound instead of returning at once.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitPortReadable(std::chrono::milliseconds(50)));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
}

TEST_F(PortFunctions, ClosedPortFailsEveryCall) {
  ASSERT_EQ(OpenPort("COM1", 9600, 0, 8, 0), 0);
  ASSERT_EQ(ClosePort(), 0);
  rec.calls.clear();
  uint8_t b[2] = {};
  EXPECT_EQ(WriteBytes(b, 2), 1);
  EXPECT_EQ(LastPortError(), "port COM1 is closed");
  EXPECT_EQ(ReadAvailable(b, 2), 0);
  EXPECT_EQ(PurgeInput(), 1);
  EXPECT_EQ(ClosePort(), 1);
  EXPECT_TRUE(rec.calls.empty());
}

TEST_F(PortFunctions, ReopenTriesTheNewPortBeforeReleasingTheOld) {
  ASSERT_EQ(OpenPort("COM1", 9600, 0, 8, 0), 0);
  rec.calls.clear();
  rec.openFails = true;
  EXPECT_EQ(OpenPort("COM1", 9600, 0, 8, 0), 1);
  EXPECT_EQ(rec.calls, (Calls{"open COM1", "close"}));
  EXPECT_FALSE(PortIsOpen());
}

TEST_F(PortFunctions, SerialIoOpensItsRowWithTheDefaults) {
  const struct {
    int32_t index;
    const char* name;
  } rows[] = {{14, "\\\\.\\COM15"}, {13, "\\\\.\\COM14"}, {8, "COM9"}, {9, "\\\\.\\COM10"}};
  for (const auto& r : rows) {
    rec.calls.clear();
    {
      SerialIO io(r.index);
      EXPECT_EQ(io.portIndex, r.index);
      EXPECT_EQ(io.receiveDeadline, 0);
      EXPECT_EQ(io.settings, kDefaultLineSettings);
    }
    EXPECT_EQ(rec.calls, (Calls{std::string("open ") + r.name, "purge in", "configure 38400 p1 s0 d8",
                                "purge in out", "close"}));
  }
}

TEST_F(PortFunctions, SerialIoOutsideTheTableOpensNothing) {
  SerialIO io(20);
  uint8_t b = 0;
  EXPECT_EQ(WriteBytes(&b, 1), 1);
  EXPECT_EQ(LastPortError(), "no port with index 20");
  EXPECT_EQ(rec.made, 0);
}

TEST_F(PortFunctions, ApplySettingsSaturatesWideCodes) {
  SerialIO io(0);
  rec.calls.clear();
  // 257 must not wrap into odd parity.
  io.ApplySettings(LineSettings{9600, 257, 0, 8});
  EXPECT_EQ(rec.calls[1], "configure 9600 p255 s0 d8");
}

}  // namespace
}  // namespace vadra
