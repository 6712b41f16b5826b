// The remote port driver against a small serial server in the test: the
// settings read back, a dropped connection, stop requests, IAC bytes, break
// and purge commands, the open's failures and the dispatch by name.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <thread>

#include "com_port_control.h"
#include "fake_serial_server.h"
#include "loopback.h"
#include "telnet_codec.h"
#include "vadra/link/port_driver.h"
#include "vadra/link/stop.h"

namespace vadra {
namespace {

using namespace std::chrono_literals;
using telnet::Bytes;
using test::FakeSerialServer;
using test::FakeServerBehaviour;
using SteadyClock = std::chrono::steady_clock;
using Seen = FakeSerialServer::Seen;

// A value in the map is what the server answers to that command in place of the setting it was
// sent; nullopt makes it stay silent. Commands not listed are answered as usual.
FakeServerBehaviour Answering(std::map<uint8_t, std::optional<uint32_t>> answers) {
  FakeServerBehaviour b;
  b.answers = std::move(answers);
  return b;
}

// With `greet` false the server accepts the connection but starts no negotiation; with
// `refusePortControl` it negotiates and turns the serial option down.
FakeServerBehaviour Greeting(bool greet, bool refusePortControl = false) {
  FakeServerBehaviour b;
  b.greet = greet;
  b.refusePortControl = refusePortControl;
  return b;
}

// Acts like a server whose port is taken: it sends a line of text and hangs up.
FakeServerBehaviour ClosingAfter(const std::string& text) {
  FakeServerBehaviour b;
  b.afterGreeting.assign(text.begin(), text.end());
  b.closeAfterGreeting = true;
  return b;
}

// Reads what the driver delivers until `n` bytes came or `bound` passed.
Bytes Collect(PortDriver& d, size_t n, std::chrono::milliseconds bound = 2s) {
  // A result shorter than `n` means the time ran out. One read takes up to 64 bytes, so the result
  // may also exceed `n`, and callers that compare it notice both.
  Bytes got;
  const auto until = SteadyClock::now() + bound;
  while (got.size() < n && SteadyClock::now() < until) {
    d.WaitReadable(10ms);
    uint8_t buf[64];
    const size_t k = d.Read(buf, sizeof buf);
    got.insert(got.end(), buf, buf + k);
  }
  return got;
}

class RemotePort : public ::testing::Test {
 protected:
  // May be called more than once in a test; each call replaces the server and the driver with new
  // ones.
  void Open(FakeSerialServer::Behaviour b = {}) {
    server = std::make_unique<FakeSerialServer>(std::move(b));
    driver = MakeRfc2217Driver(stop);
    const Result<void, LinkError> opened = driver->Open(server->Name());
    ASSERT_TRUE(opened.ok()) << opened.reason();
  }

  // The order of these members matters at the end of a test: the driver goes first, then the
  // server it is connected to, then the stop request it was made with.
  StopRequest stop;
  std::unique_ptr<FakeSerialServer> server;
  std::unique_ptr<PortDriver> driver;
};

TEST_F(RemotePort, SettingsGoAsPortCommandsAndAreReadBack) {
  using namespace comport;
  // The driver must believe the server's answer, not its own request: a different value or no
  // answer makes the setting fail, and the reason names the setting.
  const struct {
    const char* what;
    std::map<uint8_t, std::optional<uint32_t>> answers;
    const char* failure;  // nullptr: the setting takes
  } cases[] = {
      {"all taken", {}, nullptr},
      {"another rate", {{kSetBaudRate, 9600}}, "did not take the rate setting"},
      {"another parity", {{kSetParity, 1}}, "did not take the parity setting"},
      {"no answer on the stop bits", {{kSetStopSize, std::nullopt}}, "did not take the stop bits setting (no answer)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(Answering(c.answers));
    const auto t0 = SteadyClock::now();
    const Result<void, LinkError> configured = driver->Configure(LineSettings{38400, 1, 0, 8});
    EXPECT_LT(SteadyClock::now() - t0, 2s);  // an answer that never comes is not waited for long
    EXPECT_EQ(configured.ok(), c.failure == nullptr) << configured.reason();
    if (c.failure) {
      EXPECT_EQ(configured.code(), LinkError::kSettingRefused);
      EXPECT_EQ(configured.reason(), server->Name() + " " + c.failure);
    }

    // 38400 8O1 as the server saw it, after the greeting's request for the
    // current rate (value 0).
    const Seen seen = server->WaitFor([](const Seen& s) { return s.commands.size() >= 5; });
    // Five commands are the greeting's one and the four settings. Parity 1 travels as 2 and stop
    // code 0 as 1, since the protocol numbers them differently. The list is the same in every
    // case, so a refused setting does not hold back those after it.
    const std::vector<std::pair<uint8_t, uint32_t>> expected = {
        {kSetBaudRate, 0}, {kSetBaudRate, 38400}, {kSetDataSize, 8}, {kSetParity, 2}, {kSetStopSize, 1}};
    EXPECT_EQ(seen.commands, expected);
  }
}

TEST_F(RemotePort, FormatsNoServerCanCarryFailBeforeAnythingIsSent) {
  Open();
  // Each row has one value out of range: rate 0, parity 5, stop code 3 and 9 data bits.
  for (const LineSettings& s : {LineSettings{0, 0, 0, 8}, LineSettings{9600, 5, 0, 8}, LineSettings{9600, 0, 3, 8},
                                LineSettings{9600, 0, 0, 9}}) {
    const Result<void, LinkError> configured = driver->Configure(s);
    ASSERT_FALSE(configured.ok());
    EXPECT_EQ(configured.code(), LinkError::kSettingRefused);
    EXPECT_NE(configured.reason().find("is not offered by " + server->Name()), std::string::npos)
        << configured.reason();
  }
  std::this_thread::sleep_for(50ms);
  // The pause gives a wrongly sent command time to arrive; the condition is met at once, so this
  // takes the server's state as it stands.
  EXPECT_EQ(server->WaitFor([](const Seen&) { return true; }).commands.size(), 1u);  // the greeting's only
}

TEST_F(RemotePort, IacBytesGoThroughBothWaysAndCommandsNeverReachTheData) {
  Open();
  // 0xFF is the byte that starts a telnet command, here alone and as a pair. The carriage return
  // and zero at the end must also pass unaltered.
  const Bytes out = {0x01, 0xFF, 0x02, 0xFF, 0xFF, 0x0D, 0x00};
  const Result<void, LinkError> written = driver->Write(out.data(), out.size(), 1s);
  ASSERT_TRUE(written.ok()) << written.reason();
  const Seen seen = server->WaitFor([&](const Seen& s) { return s.data.size() >= out.size(); });
  EXPECT_EQ(seen.data, out);
  // Every 0xFF is sent twice, so the 7 bytes become 10. They are searched for within the raw
  // stream because the negotiation is in there too.
  const Bytes doubled = {0x01, 0xFF, 0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x0D, 0x00};
  EXPECT_NE(std::search(seen.raw.begin(), seen.raw.end(), doubled.begin(), doubled.end()), seen.raw.end());

  // A doubled IAC split across two sends, a NOP, a modem state notice and a
  // negotiation among the data.
  server->SendRaw({0x41, 0xFF});
  // The pause makes it likely that the lone 0xFF is read by itself, so the decoder has to remember
  // it until the second half comes.
  std::this_thread::sleep_for(20ms);
  server->SendRaw({0xFF, 0x42, 0xFF, 0xF1, 0xFF, 0xFA, 0x2C, 0x6B, 0x30, 0xFF, 0xF0, 0x43, 0xFF, 0xFB, 0x03, 0x44});
  // Of the 18 bytes sent 5 are data; the doubled 0xFF counts as one.
  EXPECT_EQ(Collect(*driver, 5), (Bytes{0x41, 0xFF, 0x42, 0x43, 0x44}));
  uint8_t more = 0;
  EXPECT_EQ(driver->Read(&more, 1), 0u);
}

TEST_F(RemotePort, WriteReturnsOnceTheBytesHadTimeOnTheLine) {
  Open();
  // The rate matters to the write below, which derives its duration from the settings last
  // applied.
  const Result<void, LinkError> configured = driver->Configure(LineSettings{9600, 0, 0, 8});
  ASSERT_TRUE(configured.ok()) << configured.reason();
  const Bytes out(96, 0x55);  // 96 characters of 10 bits at 9600: 100 ms
  const auto t0 = SteadyClock::now();
  const Result<void, LinkError> written = driver->Write(out.data(), out.size(), 2s);
  ASSERT_TRUE(written.ok()) << written.reason();
  // The socket takes 96 bytes at once, so the time comes from the driver waiting as long as the
  // serial line needs. 5 ms are allowed for timer error.
  EXPECT_GE(SteadyClock::now() - t0, 95ms);
  // A write the bound cannot cover fails as a time-out, as a drain would.
  const Result<void, LinkError> late = driver->Write(out.data(), out.size(), 20ms);
  // The same 96 bytes still need 100 ms, and only 20 were granted.
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.code(), LinkError::kTimedOut);
  EXPECT_NE(late.reason().find("timed out after 20 ms"), std::string::npos) << late.reason();
}

TEST_F(RemotePort, BreakAndPurgeGoAsPortCommands) {
  using namespace comport;
  Open();
  EXPECT_TRUE(driver->SetBreak(true).ok());
  EXPECT_TRUE(driver->SetBreak(false).ok());
  EXPECT_TRUE(driver->Purge(true, false).ok());
  EXPECT_TRUE(driver->Purge(false, true).ok());
  EXPECT_TRUE(driver->Purge(true, true).ok());
  EXPECT_TRUE(driver->Purge(false, false).ok());  // nothing to send
  // Six commands are the greeting's request and the five calls that have something to send.
  const Seen seen = server->WaitFor([](const Seen& s) { return s.commands.size() >= 6; });
  const std::vector<std::pair<uint8_t, uint32_t>> expected = {
      {kSetBaudRate, 0},          {kSetControl, kBreakOn},    {kSetControl, kBreakOff},
      {kPurgeData, kPurgeReceived}, {kPurgeData, kPurgeTransmit}, {kPurgeData, kPurgeBoth}};
  EXPECT_EQ(seen.commands, expected);
}

TEST_F(RemotePort, AnInputPurgeDropsWhatTheServerSentBeforeIt) {
  Open();
  server->SendRaw({0x61, 0x62, 0x63});  // on its way, not yet read
  ASSERT_TRUE(driver->Purge(true, false).ok());
  uint8_t b[8];
  // Read without waiting first: the purge itself must have dealt with the bytes under way.
  EXPECT_EQ(driver->Read(b, sizeof b), 0u);
  server->SendRaw({0x64});
  // The purge ends with its call, so bytes sent later are delivered as usual.
  EXPECT_EQ(Collect(*driver, 1), Bytes{0x64});
}

TEST_F(RemotePort, ADroppedConnectionIsAGoneDeviceAndWaitsDoNotSpin) {
  Open();
  server->SendRaw({0x31, 0x32});
  // The bytes are taken before the drop, so the waits below cannot return true for data still
  // held.
  EXPECT_EQ(Collect(*driver, 2), (Bytes{0x31, 0x32}));
  server->Drop();
  const std::string gone = "device " + server->Name() + " is gone: connection closed by the server";
  // The loss shows at the next wait or read; from then on every call fails.
  for (int i = 0; i < 3; ++i) {
    const auto t0 = SteadyClock::now();
    EXPECT_FALSE(driver->WaitReadable(50ms));
    // A closed socket counts as readable at once, so the driver has to sleep out the bound itself.
    // 5 ms of slack are allowed.
    EXPECT_GE(SteadyClock::now() - t0, 45ms);
  }
  uint8_t b[4];
  EXPECT_EQ(driver->Read(b, sizeof b), 0u);
  EXPECT_TRUE(driver->Lost());
  EXPECT_EQ(driver->LossReason(), gone);
  // Four different calls must give the same code and reason, so a caller learns of the loss
  // whichever it makes first.
  const Result<void, LinkError> calls[] = {driver->Write(b, 1, 1s), driver->Configure(LineSettings{9600, 0, 0, 8}),
                                           driver->Purge(true, true), driver->SetBreak(true)};
  for (const Result<void, LinkError>& call : calls) {
    ASSERT_FALSE(call.ok());
    EXPECT_EQ(call.code(), LinkError::kLineLost);
    EXPECT_EQ(call.reason(), gone);
  }
  // Closing succeeds on a lost connection too, so the port can be let go without another error.
  EXPECT_TRUE(driver->Close().ok());
}

TEST_F(RemotePort, AWriteAfterTheServerWentFailsAsGone) {
  Open();
  server->Drop();
  // Gives the server's close time to reach this side.
  std::this_thread::sleep_for(50ms);
  const Bytes out(64, 0x20);
  // A Result made without a value counts as success, which lets the loop start; it ends at the
  // first failure.
  Result<void, LinkError> written;
  // The first send may still be taken by the socket; the loss shows within a few.
  for (int i = 0; i < 20 && written; ++i) {
    written = driver->Write(out.data(), out.size(), 1s);
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.code(), LinkError::kLineLost);
  // Only the beginning is fixed, because the system may report the loss in different ways, such as
  // a reset or a broken pipe.
  EXPECT_EQ(written.reason().rfind("device " + server->Name() + " is gone: ", 0), 0u) << written.reason();
}

// Every wait that may meet a silent server or a slow line ends on a stop
// request, well before its own bound.
TEST_F(RemotePort, AStopRequestEndsEveryWait) {
  using namespace comport;
  // Runs one wait while a second thread asks for a stop after 100 ms. The waits must return within
  // a second.
  const auto endsOnStop = [this](const char* what, const std::function<void()>& wait) {
    SCOPED_TRACE(what);
    std::thread stopper([this] {
      std::this_thread::sleep_for(100ms);
      stop.Request();
    });
    const auto t0 = SteadyClock::now();
    wait();
    EXPECT_LT(SteadyClock::now() - t0, 1s);
    // The thread is joined before the request is cleared; a request made after Clear would stand
    // and cut the next wait short.
    stopper.join();
    stop.Clear();
  };
  // A stop has a code of its own, so callers can tell it from a time-out or a refused setting.
  const auto expectStopped = [](const Result<void, LinkError>& r, const std::string& reason) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.code(), LinkError::kStopped);
    EXPECT_EQ(r.reason(), reason);
  };
  Open();
  // The rate is this low so that a short write keeps the line busy for seconds.
  const Result<void, LinkError> configured = driver->Configure(LineSettings{300, 0, 0, 8});
  ASSERT_TRUE(configured.ok()) << configured.reason();
  endsOnStop("a wait for a byte", [&] { EXPECT_FALSE(driver->WaitReadable(5s)); });
  endsOnStop("a write's time on a slow line", [&] {
    const Bytes out(200, 0);  // 300 8N1: 6.7 s
    // The 10 s bound is longer than the 6.7 s the line needs, so the write can end early only
    // through the stop.
    expectStopped(driver->Write(out.data(), out.size(), 10s), "write to " + server->Name() + " stopped");
  });

  // Answers come for the rate and data size, never for parity or stop bits.
  FakeSerialServer silent(Answering({{kSetParity, std::nullopt}, {kSetStopSize, std::nullopt}}));
  // A second driver on the same stop request, so the helper's thread reaches it as well.
  auto d = MakeRfc2217Driver(stop);
  const Result<void, LinkError> opened = d->Open(silent.Name());
  ASSERT_TRUE(opened.ok()) << opened.reason();
  endsOnStop("the answers to a setting", [&] {
    expectStopped(d->Configure(LineSettings{38400, 1, 0, 8}), "setting " + silent.Name() + " stopped");
  });

  // A server that accepts the connection and never greets.
  FakeSerialServer mute(Greeting(false));
  // The request arrives while Open is still running, so a driver that is not yet connected in full
  // must watch for it too.
  auto opening = MakeRfc2217Driver(stop);
  endsOnStop("the greeting", [&] { expectStopped(opening->Open(mute.Name()), "opening " + mute.Name() + " stopped"); });
}

TEST(RemotePortOpen, FailuresSayWhyTheConnectionCouldNotBeUsed) {
  using namespace comport;
  // Nobody listens on this port, so the connection is refused at once instead of timing out.
  const uint16_t closed = vadra::testing::FreeLoopbackPort();
  const std::string closedName = "rfc2217://127.0.0.1:" + std::to_string(closed);
  struct Case {
    const char* what;
    FakeSerialServer::Behaviour behaviour;  // used unless `name` is set
    std::string name;
    LinkError code;
    std::string reason;  // "{}" stands for the server's name
  };
  const Case cases[] = {
      {"nobody listening", {}, closedName, LinkError::kUnreachableHost,
       "cannot connect to " + closedName + ": Connection refused"},
      {"unknown host", {}, "rfc2217://no-such-host.invalid:4000", LinkError::kUnreachableHost,
       "cannot connect to rfc2217://no-such-host.invalid:4000: unknown host no-such-host.invalid"},
      {"malformed", {}, "rfc2217://127.0.0.1", LinkError::kBadRemoteName,
       "rfc2217://127.0.0.1 names no port (rfc2217://HOST:PORT)"},
      {"port control refused", Greeting(true, true), "", LinkError::kServerRefused,
       "{} refused serial port control (no COM-PORT-OPTION)"},
      {"a plain TCP server", Greeting(false), "", LinkError::kServerRefused,
       "{} did not agree to serial port control"},
      {"port taken", ClosingAfter("Port in use\r\n"), "", LinkError::kServerRefused,
       "cannot connect to {}: connection closed by the server (Port in use)"},
      {"no answer to the rate request", Answering({{kSetBaudRate, std::nullopt}}), "", LinkError::kServerRefused,
       "{} did not answer a request for its rate within 2 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared outside the condition so that the server lives until the open has finished.
    std::unique_ptr<FakeSerialServer> server;
    std::string name = c.name;
    if (name.empty()) {
      server = std::make_unique<FakeSerialServer>(c.behaviour);
      name = server->Name();
    }
    std::string expected = c.reason;
    // The server's name holds its port number, which is known only once it runs, so it is filled
    // in here. Reasons that spell out a name have no braces and stay as they are.
    if (const size_t at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, name);
    StopRequest stop;
    auto d = MakeRfc2217Driver(stop);
    const Result<void, LinkError> opened = d->Open(name);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.code(), c.code) << opened.reason();
    // Only the leading part is compared, which leaves room for details the system adds after it.
    EXPECT_EQ(opened.reason().substr(0, expected.size()), expected) << opened.reason();
  }
}

// The default factory picks the driver by the resolved name: an rfc2217://
// address given directly or through VADRA_COMn, a device path otherwise.
TEST(DefaultFactory, DispatchesOnTheResolvedName) {
  // One server takes the three connections of this test, one after another.
  FakeSerialServer server;
  ::setenv("VADRA_COM7", server.Name().c_str(), 1);
  ::setenv("VADRA_COM8", "/dev/vadra-no-such-port", 1);
  // The scheme is recognised in capitals too.
  const std::string upper = "RFC2217://127.0.0.1:" + std::to_string(server.Port());
  const struct {
    std::string name;
    bool opens;
    std::string reason;
  } cases[] = {
      {server.Name(), true, ""},
      {upper, true, ""},
      {"COM7", true, ""},
      {"COM8", false, "no such device /dev/vadra-no-such-port"},
      {"/dev/vadra-no-such-port", false, "no such device /dev/vadra-no-such-port"},
  };
  StopRequest stop;
  const PortDriverFactory factory = DefaultPortDriverFactory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The factory uses the name only to choose a driver. Open gets the same unresolved name, so
    // for COM7 the driver looks up the address again itself.
    auto d = factory(c.name, stop);
    const Result<void, LinkError> opened = d->Open(c.name);
    EXPECT_EQ(opened.ok(), c.opens) << opened.reason();
    // A successful open has an empty reason, so one comparison serves both outcomes.
    EXPECT_EQ(opened.reason(), c.reason);
    if (c.opens) {
      // Frees the connection before the next case connects to the same server.
      EXPECT_TRUE(d->Close().ok());
    }
  }
  ::unsetenv("VADRA_COM7");
  ::unsetenv("VADRA_COM8");
}

}  // namespace
}  // namespace vadra
