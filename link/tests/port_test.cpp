// The port functions and SerialIO over the termios driver, on real
// pseudo-terminals: the test holds the master end, the loader the slave.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "pty_pair.h"
#include "vadra/link/port.h"
#include "vadra/link/port_driver.h"
#include "vadra/link/serial_io.h"
#include "vadra/link/stop.h"

namespace vadra {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using test::PtyPair;
using SteadyClock = std::chrono::steady_clock;

// Takes what the port delivers until `n` bytes came or `bound` passed.
Bytes Collect(SerialPort& port, size_t n, std::chrono::milliseconds bound) {
  // The result can be longer than `n`, since one read takes up to 256 bytes, or shorter when time
  // runs out. Callers compare the whole vector, so either case fails the test instead of hanging
  // it.
  Bytes got;
  const auto until = SteadyClock::now() + bound;
  while (got.size() < n && SteadyClock::now() < until) {
    // The answer is not needed: after a wait without data the read gives 0 and the loop goes round
    // again. The short wait keeps the overrun past `bound` small.
    port.WaitPortReadable(10ms);
    uint8_t buf[256];
    const uint16_t k = port.ReadAvailable(buf, sizeof buf);
    got.insert(got.end(), buf, buf + k);
  }
  return got;
}

class PtyPort : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running, so the tests can take an open
    // port for granted.
    ASSERT_TRUE(pty.Ok());
    ASSERT_TRUE(port.OpenPort(pty.SlavePath(), 9600, 0, 8, 0).ok()) << port.LastPortError();
  }
  // Declared before the port and so destroyed after it: the slave is closed while the master still
  // exists.
  PtyPair pty;
  StopRequest stop;
  SerialPort port{{}, stop};  // the platform default: termios
};

TEST_F(PtyPort, BytesTravelBothWays) {
  // The values 0 to 254 include the flow control characters and line ends that a terminal in its
  // usual mode would act on or translate. They must arrive unchanged.
  Bytes out(255);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);  // 0x11, 0x13, CR, LF...
  EXPECT_TRUE(port.WriteBytes(out.data(), static_cast<uint16_t>(out.size())).ok()) << port.LastPortError();
  EXPECT_EQ(pty.Receive(out.size(), 2s), out);

  // Bytes that terminal input processing could alter: 0x81 would lose its top bit to stripping,
  // 0x0D could become 0x0A, and 0x11 and 0x13 could be swallowed as flow control.
  const Bytes in = {0x02, 0x00, 0x81, 0x0D, 0x0A, 0x11, 0x13, 0xFF, 0x03};
  pty.Send(in);
  EXPECT_EQ(Collect(port, in.size(), 2s), in);
}

TEST_F(PtyPort, ReadWithNothingReceivedReturnsAtOnce) {
  uint8_t b[16];
  const auto t0 = SteadyClock::now();
  EXPECT_EQ(port.ReadAvailable(b, 16), 0);
  EXPECT_LT(SteadyClock::now() - t0, 50ms);
  // An idle line ends the wait with false after its bound, which is not an error.
  EXPECT_FALSE(port.WaitPortReadable(20ms));
}

TEST_F(PtyPort, PurgeAndSettingsChangeDropReceivedBytes) {
  const struct {
    const char* what;
    Result<void, LinkError> (*drop)(SerialPort&);
  } ways[] = {
      {"PurgeInput", [](SerialPort& p) { return p.PurgeInput(); }},
      {"SetLineSettings", [](SerialPort& p) { return p.SetLineSettings(19200, 0, 8, 0); }},
  };
  for (const auto& w : ways) {
    pty.Send({1, 2, 3, 4});
    // The bytes must have arrived before they are dropped; otherwise they could come in after the
    // purge and be read as new.
    ASSERT_TRUE(port.WaitPortReadable(2s)) << w.what;
    EXPECT_TRUE(w.drop(port).ok()) << w.what << ": " << port.LastPortError();
    uint8_t b[8];
    EXPECT_EQ(port.ReadAvailable(b, 8), 0) << w.what;
    // The read above shows that nothing was left, this wait that nothing trickles in afterwards.
    EXPECT_FALSE(port.WaitPortReadable(50ms)) << w.what;
  }
}

TEST_F(PtyPort, SettingsTheLineCannotTakeFail) {
  // A pty carries 8 bits without parity whatever it is told; that is no fault.
  EXPECT_TRUE(port.SetLineSettings(115200, 1, 7, 0).ok()) << port.LastPortError();
  EXPECT_TRUE(port.SetLineSettings(57600, 4, 5, 2).ok()) << port.LastPortError();

  // Each row spoils one value and keeps the others valid. Parity 5, 4 data bits and stop code 3
  // lie just past the 4, 5 and 2 accepted above.
  const struct {
    int32_t baud;
    uint8_t parity, dataBits, stopBits;
    const char* reason;
  } bad[] = {
      {12345, 0, 8, 0, "rate 12345"}, {-1, 0, 8, 0, "rate -1"},
      {9600, 5, 8, 0, "parity 5"},    {9600, 0, 9, 0, "9 data bits"},
      {9600, 0, 4, 0, "4 data bits"}, {9600, 0, 8, 3, "stop code 3"},
  };
  for (const auto& b : bad) {
    const Result<void, LinkError> set = port.SetLineSettings(b.baud, b.parity, b.dataBits, b.stopBits);
    ASSERT_FALSE(set.ok()) << b.reason;
    EXPECT_EQ(set.code(), LinkError::kSettingRefused) << set.reason();
    // Only the part naming the bad value is compared, not the wording around it.
    EXPECT_NE(set.reason().find(b.reason), std::string::npos) << set.reason();
    EXPECT_EQ(port.LastPortError(), set.reason());
  }
}

TEST_F(PtyPort, SecondOpenOfTheDeviceFails) {
  // Through the port functions: the new open is refused, and the port state
  // follows the failed open.
  EXPECT_FALSE(port.OpenPort(pty.SlavePath(), 9600, 0, 8, 0).ok());
  // The port collided with its own earlier hold, because a new open is tried before the old one is
  // released.
  EXPECT_EQ(port.LastPortError(), "port " + pty.SlavePath() + " is in use");

  // This works because the failed open gave up the earlier hold.
  ASSERT_TRUE(port.OpenPort(pty.SlavePath(), 9600, 0, 8, 0).ok()) << port.LastPortError();
  // A second driver in this process.
  const Result<void, LinkError> second = MakeTermiosDriver(stop)->Open(pty.SlavePath());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.code(), LinkError::kInUse);
  EXPECT_EQ(second.reason(), "port " + pty.SlavePath() + " is in use");
  // A second port in this process, as another session choosing the same device.
  SerialPort other({}, stop);
  EXPECT_FALSE(other.OpenPort(pty.SlavePath(), 9600, 0, 8, 0).ok());
  EXPECT_EQ(other.LastPortError(), "port " + pty.SlavePath() + " is in use");
  // The refused attempts of others do not disturb the port that holds the device.
  EXPECT_TRUE(port.PortIsOpen());

  // Another process, which may well be root: the lock keeps it out too.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it runs neither the fixture's destructors nor the rest of
  // the test program. Status 3 means it was refused, 0 that it got in.
  if (child == 0) {
    ::_exit(MakeTermiosDriver(stop)->Open(pty.SlavePath()).ok() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status only has a meaning if the child ended normally and not by a signal.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

// A loader killed while it holds a port leaves nothing behind that keeps the
// next one out: the kernel drops the advisory lock with the process. Run as
// an ordinary user, whom a tty's exclusive flag would keep out (root it does
// not): as root the children take the uid of nobody.
TEST(PtyPortKilled, AKilledHolderLeavesThePortFree) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  if (root) {
    // The slave is handed to the user the children become, so that file permissions are not what
    // keeps them out.
    ASSERT_EQ(::chown(pty.SlavePath().c_str(), kNobody, kNobody), 0);
  }
  auto asUser = [root] {
    // The group goes first, since after setuid the process may no longer change it. Status 4 sets
    // this failure apart from a refused port.
    if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(4);
  };
  // The holder reports over this pipe once its open is done, so the kill cannot come before the
  // port is taken.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    asUser();
    StopRequest stop;
    SerialPort held({}, stop);
    const char ok = held.OpenPort(pty.SlavePath(), 9600, 0, 8, 0).ok() ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(5);
    // The port stays in scope and the process never ends by itself, so no destructor releases the
    // port before SIGKILL does its work.
    for (;;) ::pause();
  }
  char opened = 0;
  ASSERT_EQ(::read(ready[0], &opened, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ::kill(holder, SIGKILL);
  int status = 0;
  // Once the holder is reaped its descriptors are closed, so the next open does not race with its
  // death.
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  // Checked only after the kill, so a failed open does not leave a child pausing forever.
  ASSERT_EQ(opened, 'y') << "the first loader could not open the port";

  const pid_t next = ::fork();
  ASSERT_GE(next, 0);
  if (next == 0) {
    asUser();
    StopRequest stop;
    SerialPort port({}, stop);
    ::_exit(port.OpenPort(pty.SlavePath(), 9600, 0, 8, 0).ok() ? 0 : 3);
  }
  ASSERT_EQ(::waitpid(next, &status, 0), next);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the port stayed taken after its holder was killed";
}

TEST_F(PtyPort, ClosedPortCanBeOpenedAgain) {
  ASSERT_TRUE(port.ClosePort().ok());
  // The settings differ from the first open, and the byte sent below shows that the new connection
  // carries data.
  EXPECT_TRUE(port.OpenPort(pty.SlavePath(), 38400, 1, 8, 0).ok()) << port.LastPortError();
  const Bytes b = {0x55};
  EXPECT_TRUE(port.WriteBytes(b.data(), 1).ok());
  EXPECT_EQ(pty.Receive(1, 2s), b);
}

TEST_F(PtyPort, VanishedDeviceFailsWithoutSpinning) {
  pty.CloseMaster();  // as a USB adapter pulled out: EIO from here on
  const Bytes b = {1, 2, 3};
  const Result<void, LinkError> written = port.WriteBytes(b.data(), 3);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.code(), LinkError::kLineLost) << written.reason();
  // A search from position 0 that returns 0 is a prefix test; the system's error text after it is
  // left open.
  EXPECT_EQ(written.reason().rfind("device " + pty.SlavePath() + " is gone: ", 0), 0u) << written.reason();
  EXPECT_TRUE(port.LineLost());
  uint8_t in[4];
  EXPECT_EQ(port.ReadAvailable(in, 4), 0);
  // A hung-up device can count as ready at once, which would make a polling caller spin. Each wait
  // must therefore last its time, with 5 ms of slack, even after the loss is known.
  for (int i = 0; i < 3; ++i) {
    const auto t0 = SteadyClock::now();
    EXPECT_FALSE(port.WaitPortReadable(50ms));
    EXPECT_GE(SteadyClock::now() - t0, 45ms);
  }
  EXPECT_EQ(port.SendBreak(10), 0);
}

TEST_F(PtyPort, BreakOnAPtyIsNoFault) {
  const auto t0 = SteadyClock::now();
  EXPECT_EQ(port.SendBreak(100), 0);
  EXPECT_GE(SteadyClock::now() - t0, 100ms);
  // A byte sent afterwards shows that the line left the break state.
  const Bytes b = {0x42};
  EXPECT_TRUE(port.WriteBytes(b.data(), 1).ok());
  EXPECT_EQ(pty.Receive(1, 2s), b);
}

TEST_F(PtyPort, StopRequestEndsAWaitOnThePort) {
  // The delay lets the wait below begin first, so the request has to interrupt it.
  std::thread stopper([this] {
    std::this_thread::sleep_for(100ms);
    stop.Request();
  });
  const auto t0 = SteadyClock::now();
  EXPECT_FALSE(port.WaitPortReadable(5s));
  EXPECT_LT(SteadyClock::now() - t0, 2s);
  stopper.join();
  EXPECT_FALSE(port.WaitPortReadable(5s));  // a standing request: at once
  // Measured from the same start, so both waits together stay under 2 s although each was allowed
  // 5 s.
  EXPECT_LT(SteadyClock::now() - t0, 2s);
  stop.Clear();
}

TEST(SerialIoOnPty, ApplySettingsIsWhatGetSettingsReturns) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  ::setenv("VADRA_COM1", pty.SlavePath().c_str(), 1);
  StopRequest stop;
  // The constructor opens the port, so the variable that maps COM1 to the pty has to be set before
  // it.
  SerialIO io("COM1", {}, stop);
  ASSERT_TRUE(io.port.PortIsOpen()) << io.port.LastPortError();

  // The order here is rate, parity, stop bits, data bits, while SetLineSettings takes data bits
  // before stop bits.
  const LineSettings s{9600, 0, 0, 8};
  EXPECT_TRUE(io.ApplySettings(s).ok()) << io.port.LastPortError();
  LineSettings got{};
  EXPECT_EQ(io.GetSettings(got), 0);
  EXPECT_EQ(got, s);
  EXPECT_TRUE(io.port.SetLineSettings(19200, 0, 8, 0).ok());
  io.GetSettings(got);
  // Changing the port directly does not touch what SerialIO remembers: the port was set to 19200,
  // yet GetSettings still gives the 9600 last applied.
  EXPECT_EQ(got, s);

  io.SetReceiveDeadline(30);
  EXPECT_EQ(io.receiveDeadline, 30);
}

TEST(SerialIoOnPty, DestructionReleasesThePort) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  ::setenv("VADRA_COM2", pty.SlavePath().c_str(), 1);
  StopRequest stop;
  {
    SerialIO io("COM2", {}, stop);
    ASSERT_TRUE(io.port.PortIsOpen()) << io.port.LastPortError();
  }
  // A fresh driver would get kInUse if the destroyed object had kept its hold.
  const Result<void, LinkError> reopened = MakeTermiosDriver(stop)->Open(pty.SlavePath());
  EXPECT_TRUE(reopened.ok()) << reopened.reason();
}

TEST(SerialIoMissing, NonexistentDeviceWritesFailReadsDeliverNothing) {
  ::setenv("VADRA_COM1", "/dev/vadra-no-such-tty", 1);
  StopRequest stop;
  // Construction does not report the failed open; the port keeps the reason, and the calls below
  // return it.
  SerialIO io("COM1", {}, stop);
  EXPECT_FALSE(io.port.PortIsOpen());
  EXPECT_EQ(io.port.LastPortError(), "no such device /dev/vadra-no-such-tty");
  // Every later call fails as the open did.
  const uint8_t b[2] = {1, 2};
  const Result<void, LinkError> written = io.port.WriteBytes(b, 2);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.code(), LinkError::kNoSuchDevice);
  EXPECT_EQ(written.reason(), "no such device /dev/vadra-no-such-tty");
  uint8_t in[2];
  EXPECT_EQ(io.port.ReadAvailable(in, 2), 0);
  EXPECT_FALSE(io.ApplySettings(LineSettings{9600, 0, 0, 8}).ok());
}

TEST(PortOpen, RefusesWhatIsNotASerialDevice) {
  // One name exists but is no terminal, one lacks its directory, and one is empty. The first gets
  // a code of its own, the others count as unknown names.
  const struct {
    const char* name;
    LinkError code;
    const char* reason;
  } cases[] = {
      {"/dev/null", LinkError::kNotSerialPort, "/dev/null is not a serial port"},
      {"ttyS0", LinkError::kUnknownPortName, "unknown port name ttyS0"},
      {"", LinkError::kUnknownPortName, "unknown port name "},
  };
  StopRequest stop;
  // One port serves all the cases, so each failure must replace the reason left by the one before.
  SerialPort port({}, stop);
  for (const auto& c : cases) {
    const Result<void, LinkError> opened = port.OpenPort(c.name, 9600, 0, 8, 0);
    ASSERT_FALSE(opened.ok()) << c.name;
    EXPECT_EQ(opened.code(), c.code) << c.name;
    EXPECT_EQ(opened.reason(), c.reason);
    EXPECT_EQ(port.LastPortError(), c.reason);
  }
}

}  // namespace
}  // namespace vadra
