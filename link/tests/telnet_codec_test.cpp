// The remote port's byte work without sockets: IAC doubling, the decoder
// over any chunking, the serial port control commands and their answers, the
// option negotiation, and the rfc2217:// names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com_port_control.h"
#include "telnet_codec.h"
#include "telnet_options.h"
#include "vadra/link/port_driver.h"

namespace vadra {
namespace {

using telnet::Bytes;
using telnet::Event;

// AppendEscaped appends to `out`, which starts empty for each case, so the whole result is
// compared. Two IACs in a row become four: each is doubled on its own, and an already doubled pair
// is not taken as escaped.
TEST(TelnetEscape, DoublesEveryIac) {
  const struct {
    Bytes in, out;
  } cases[] = {
      {{}, {}},
      {{0x01, 0x02}, {0x01, 0x02}},
      {{0x01, 0xFF, 0x02}, {0x01, 0xFF, 0xFF, 0x02}},
      {{0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {{0x0D, 0x00, 0x0D, 0x0A}, {0x0D, 0x00, 0x0D, 0x0A}},  // binary mode: CR goes as it is
  };
  for (const auto& c : cases) {
    Bytes out;
    telnet::AppendEscaped(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// Builders for expected events. They are compared whole with what the decoder gives, so fields
// that a kind does not use must match too: 0 for the verb or option, an empty payload.
Event Sub(uint8_t option, Bytes payload) { return Event{Event::Kind::kSubnegotiation, 0, option, std::move(payload)}; }
Event Verb(uint8_t verb, uint8_t option) { return Event{Event::Kind::kNegotiation, verb, option, {}}; }
Event TelnetCommand(uint8_t code) { return Event{Event::Kind::kCommand, code, 0, {}}; }

// Data and events are gathered in two separate lists, so a case fixes the order within each list
// but not where an event fell between two data bytes.
struct DecodeCase {
  const char* what;
  std::vector<Bytes> chunks;
  Bytes data;
  std::vector<Event> events;
};

// Each case is decoded as its chunks and again one byte at a time: the result
// must not depend on where the reads split the stream.
TEST(TelnetDecoder, SplitsDataFromCommandsWhateverTheChunking) {
  // A subnegotiation ten bytes over the decoder's payload limit, properly closed and followed by
  // one data byte. Expecting 0x42 and no event shows that the whole payload is dropped, none of it
  // leaks into the data, and decoding resumes after IAC SE.
  Bytes longSub = {0xFF, 0xFA, 0x2C};
  longSub.insert(longSub.end(), telnet::Decoder::kMaxPayload + 10, 0x41);
  longSub.insert(longSub.end(), {0xFF, 0xF0, 0x42});
  const DecodeCase cases[] = {
      {"plain data", {{0x01, 0x02, 0x03}}, {0x01, 0x02, 0x03}, {}},
      {"doubled IAC", {{0x10, 0xFF, 0xFF, 0x20}}, {0x10, 0xFF, 0x20}, {}},
      {"doubled IAC split", {{0x10, 0xFF}, {0xFF, 0x20}}, {0x10, 0xFF, 0x20}, {}},
      {"negotiation split", {{0x41, 0xFF}, {0xFB}, {0x2C, 0x42}}, {0x41, 0x42}, {Verb(telnet::kWill, 44)}},
      {"the greeting",
       {{0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE, 0x01, 0xFF, 0xFD, 0x00}},
       {},
       {Verb(telnet::kWill, 3), Verb(telnet::kDo, 3), Verb(telnet::kWill, 1), Verb(telnet::kDont, 1),
        Verb(telnet::kDo, 0)}},
      {"rate answer split",
       {{0xFF, 0xFA, 0x2C, 0x65, 0x00}, {0x00, 0x96, 0x00, 0xFF}, {0xF0, 0x41}},
       {0x41},
       {Sub(44, {0x65, 0x00, 0x00, 0x96, 0x00})}},
      {"IAC doubled in a subnegotiation",
       {{0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}},
       {},
       {Sub(44, {0x65, 0x00, 0x00, 0xFF, 0xFF})}},
      {"NOP and GA are no data", {{0x41, 0xFF, 0xF1, 0xFF, 0xF9, 0x42}}, {0x41, 0x42}, {TelnetCommand(0xF1), TelnetCommand(0xF9)}},
      {"unclosed subnegotiation ends at the next command",
       {{0xFF, 0xFA, 0x2C, 0x01, 0xFF, 0xFB, 0x03, 0x41}},
       {0x41},
       {Verb(telnet::kWill, 3)}},
      {"overlong subnegotiation dropped", {longSub}, {0x42}, {}},
      {"empty subnegotiation ignored", {{0xFF, 0xFA, 0xFF, 0xF0, 0x41}}, {0x41}, {}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool bytewise : {false, true}) {
      // A new decoder for each run, since it carries state from one Feed to the next; a sequence
      // left open by one run would otherwise reach into the following one. `data` and `events`
      // stay the same over all chunks because Feed adds to them.
      telnet::Decoder d;
      Bytes data;
      std::vector<Event> events;
      for (const Bytes& chunk : c.chunks) {
        if (!bytewise) {
          d.Feed(chunk.data(), chunk.size(), data, events);
          continue;
        }
        // One byte per call puts a split at every possible place, including between the two bytes
        // of a doubled IAC and between IAC and its verb.
        for (uint8_t b : chunk) d.Feed(&b, 1, data, events);
      }
      EXPECT_EQ(data, c.data) << "bytewise " << bytewise;
      EXPECT_EQ(events, c.events) << "bytewise " << bytewise;
    }
  }
}

// The wire form is IAC SB, option 44, the command, the value, then IAC SE. A rate takes four
// bytes, high byte first: 38400 is 0x9600 and goes as 00 00 96 00. The other commands here take
// one byte. Value bytes of 0xFF are doubled, so 0x0001FFFF needs six bytes in place of four, while
// the IACs that frame the command stay single.
TEST(ComPortControl, EncodesCommandsAsSubnegotiations) {
  using namespace comport;
  const struct {
    Command command;
    uint32_t value;
    Bytes wire;
  } cases[] = {
      {kSetBaudRate, 38400, {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x96, 0x00, 0xFF, 0xF0}},
      {kSetBaudRate, 57600, {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0xE1, 0x00, 0xFF, 0xF0}},
      {kSetBaudRate, 0x0001FFFF, {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}},
      {kSetBaudRate, 0, {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xF0}},  // asks the rate
      {kSetDataSize, 7, {0xFF, 0xFA, 0x2C, 0x02, 0x07, 0xFF, 0xF0}},
      {kSetControl, kBreakOn, {0xFF, 0xFA, 0x2C, 0x05, 0x05, 0xFF, 0xF0}},
      {kSetControl, kBreakOff, {0xFF, 0xFA, 0x2C, 0x05, 0x06, 0xFF, 0xF0}},
      {kPurgeData, kPurgeBoth, {0xFF, 0xFA, 0x2C, 0x0C, 0x03, 0xFF, 0xF0}},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.command, c.value), c.wire) << int(c.command) << " " << c.value;
}

TEST(ComPortControl, MapsTheLoadersCodesToWireValues) {
  using namespace comport;
  // The index is the loader's parity code and the wire value is one higher, so odd, code 1, goes
  // as 2. Code 5 is past the last parity and must give no value, not 6.
  const std::optional<uint8_t> parity[] = {1, 2, 3, 4, 5, std::nullopt};  // none odd even mark space, 5
  for (uint16_t p = 0; p < 6; ++p) EXPECT_EQ(ParityValue(p), parity[p]) << p;
  // Stop bits do not follow the loader's order: its code 1, one and a half, goes as 3, and its
  // code 2, two stop bits, goes as 2. Adding one, as for parity, would swap them.
  const std::optional<uint8_t> stop[] = {1, 3, 2, std::nullopt};  // one, one and a half, two, 3
  for (uint16_t s = 0; s < 4; ++s) EXPECT_EQ(StopSizeValue(s), stop[s]) << s;

  // 38400 8O1: rate, 8 data bits, odd, one stop bit, in that order.
  Bytes expected;
  for (const Bytes& b : {Encode(kSetBaudRate, 38400), Encode(kSetDataSize, 8), Encode(kSetParity, 2),
                         Encode(kSetStopSize, 1)}) {
    expected.insert(expected.end(), b.begin(), b.end());
  }
  // LineSettings takes rate, parity, stop bits, data bits, which is not the order on the wire.
  // Parity 1 and stop code 0 here are the loader's codes; they match the wire values 2 and 1
  // encoded above.
  EXPECT_EQ(EncodeSettings(LineSettings{38400, 1, 0, 8}), expected);
}

// A server's answer carries the client's command number plus 100 (0x64): 0x65 answers command 1,
// the rate, and 0x70 answers command 12, the purge. Codes below 0x64 are a client's own commands
// and give no reply. A signature's text is not kept as a number, so its value is 0.
TEST(ComPortControl, DecodesTheServersAnswers) {
  using namespace comport;
  const struct {
    Event event;
    std::optional<Command> command;
    uint32_t value;
  } cases[] = {
      {Sub(44, {0x65, 0x00, 0x00, 0x96, 0x00}), kSetBaudRate, 38400},
      {Sub(44, {0x65, 0x00, 0x01, 0xFF, 0xFF}), kSetBaudRate, 0x0001FFFF},
      {Sub(44, {0x66, 0x08}), kSetDataSize, 8},
      {Sub(44, {0x67, 0x02}), kSetParity, 2},
      {Sub(44, {0x68, 0x01}), kSetStopSize, 1},
      {Sub(44, {0x70, 0x03}), kPurgeData, 3},
      {Sub(44, {0x6B, 0x30}), kNotifyModemState, 0x30},
      {Sub(44, {0x64, 's', '2', 'n'}), kSignature, 0},
      {Sub(44, {0x65, 0x00, 0x96}), std::nullopt, 0},  // a rate needs four bytes
      {Sub(44, {0x66}), std::nullopt, 0},              // no value
      {Sub(44, {0x01, 0x00, 0x00, 0x96, 0x00}), std::nullopt, 0},  // a client's command
      {Sub(44, {0x71, 0x00}), std::nullopt, 0},        // past the last command
      {Sub(24, {0x65, 0x00, 0x00, 0x96, 0x00}), std::nullopt, 0},  // another option
      {Verb(telnet::kDo, 44), std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto reply = DecodeReply(c.event);
    // Fatal on a mismatch, because the lines below read both optionals. After it they are either
    // both set or both empty, and the empty case has nothing more to compare.
    ASSERT_EQ(reply.has_value(), c.command.has_value()) << ::testing::PrintToString(c.event.payload);
    if (!reply) continue;
    EXPECT_EQ(reply->command, *c.command);
    EXPECT_EQ(reply->value, c.value);
  }
}

// Feeds the verbs in order into one buffer, so the expected bytes show which were answered and in
// what order. The table remembers the outcome, so each call in a test builds on the ones before
// it.
Bytes Answers(telnet::OptionTable& t, const std::vector<std::pair<uint8_t, uint8_t>>& received) {
  Bytes answer;
  for (const auto& [verb, option] : received) t.Receive(verb, option, answer);
  return answer;
}

TEST(TelnetOptions, AgreesWithAServerThatOffersTheSameAndNeverLoops) {
  using namespace telnet;
  // The first list holds the options we offer to use ourselves (WILL), the second those we ask of
  // the server (DO). Option 44 is only in the first, so Offer sends WILL 44 with no DO 44.
  OptionTable t({kOptionBinary, kOptionSuppressGoAhead, kOptionComPort}, {kOptionBinary, kOptionSuppressGoAhead});
  EXPECT_EQ(t.Offer(), (Bytes{kIac, kWill, 0, kIac, kDo, 0, kIac, kWill, 3, kIac, kDo, 3, kIac, kWill, 44}));
  EXPECT_EQ(t.Offer(), Bytes{});  // asked once

  // The server's own opening crosses ours: its requests for what we already
  // asked are the answers, and only the echo it offers is refused.
  EXPECT_EQ(Answers(t, {{kWill, 3}, {kDo, 3}, {kWill, 1}, {kDont, 1}, {kDo, 0}, {kWill, 0}, {kDo, 44}}),
            (Bytes{kIac, kDont, 1}));
  // On only since the server's DO 44 came in; our WILL alone does not switch an option on.
  EXPECT_TRUE(t.OursOn(kOptionComPort));
  EXPECT_TRUE(t.OursOn(kOptionBinary));
  EXPECT_TRUE(t.TheirsOn(kOptionBinary));
  EXPECT_FALSE(t.TheirsOn(kOptionEcho));

  // Repeats get no answer; an option we do not know is refused once asked.
  EXPECT_EQ(Answers(t, {{kDo, 3}, {kWill, 0}, {kWill, 1}}), (Bytes{kIac, kDont, 1}));
  // DO 24 asks for an option outside our list and gets WONT. The DONT 24 after it changes nothing,
  // as the option is already off, and answering it could start an endless exchange.
  EXPECT_EQ(Answers(t, {{kDo, 24}, {kDont, 24}}), (Bytes{kIac, kWont, 24}));
  // Turned off later: confirmed once.
  EXPECT_EQ(Answers(t, {{kDont, 44}, {kDont, 44}}), (Bytes{kIac, kWont, 44}));
  // The server's DONT also overrides an option that was already agreed, so OursOn can go back to
  // false during a session.
  EXPECT_FALSE(t.OursOn(kOptionComPort));
}

TEST(TelnetOptions, ARefusedOptionIsSeenAsRefused) {
  using namespace telnet;
  OptionTable t({kOptionComPort}, {});
  t.Offer();
  // Offered but not yet answered does not count as refused; a caller can tell waiting from a
  // refusal although OursOn is false in both.
  EXPECT_FALSE(t.OursRefused(kOptionComPort));
  // DONT is here the answer to our own WILL, so nothing is sent back. The DONT 44 in the test
  // above met an option that was on and had to be confirmed.
  EXPECT_EQ(Answers(t, {{kDont, 44}}), Bytes{});
  EXPECT_TRUE(t.OursRefused(kOptionComPort));
  EXPECT_FALSE(t.OursOn(kOptionComPort));
}

// Ports run from 1 to 65535 in digits only, with one closing slash allowed. An IPv6 address needs
// its brackets, which are not part of the host returned; without them the colon before the port
// could not be told from those of the address.
TEST(RemotePortName, ParsesHostAndPortAndRefusesMalformedNames) {
  const struct {
    const char* name;
    const char* host;  // nullptr: malformed
    uint16_t port;
  } cases[] = {
      {"rfc2217://127.0.0.1:4000", "127.0.0.1", 4000},
      {"RFC2217://bench-7.example.com:1", "bench-7.example.com", 1},
      {"rfc2217://[::1]:65535", "::1", 65535},
      {"rfc2217://[fe80::1%eth0]:2000", "fe80::1%eth0", 2000},
      {"rfc2217://localhost:3001/", "localhost", 3001},
      {"rfc2217://localhost", nullptr, 0},
      {"rfc2217://localhost:", nullptr, 0},
      {"rfc2217://localhost:telnet", nullptr, 0},
      {"rfc2217://localhost:40x", nullptr, 0},
      {"rfc2217://localhost:0", nullptr, 0},
      {"rfc2217://localhost:65536", nullptr, 0},
      {"rfc2217://localhost:-1", nullptr, 0},
      {"rfc2217://:4000", nullptr, 0},
      {"rfc2217://::1:4000", nullptr, 0},
      {"rfc2217://[::1:4000", nullptr, 0},
      {"rfc2217://[::1]4000", nullptr, 0},
      {"rfc2217://[]:4000", nullptr, 0},
      {"rfc2217://a b:4000", nullptr, 0},
      {"rfc2217://host;rm -rf:4000", nullptr, 0},
      {"rfc2217://", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Holds for the malformed names too: only the prefix is looked at, in either case of letters.
    // Such a name therefore still counts as remote and gets the parser's error.
    EXPECT_TRUE(IsRfc2217Name(c.name));
    const Result<RemotePortAddress, LinkError> a = ParseRfc2217Name(c.name);
    ASSERT_EQ(a.ok(), c.host != nullptr) << a.reason();
    if (a) {
      EXPECT_EQ(a->host, c.host);
      EXPECT_EQ(a->port, c.port);
    } else {
      EXPECT_EQ(a.code(), LinkError::kBadRemoteName);
      // The reason must quote the name as it was given, so that the user sees which one was
      // refused.
      EXPECT_NE(a.reason().find(c.name), std::string::npos) << a.reason();
    }
  }
  // "rfc2217:/x:1" has a single slash, so it lacks the full prefix and is no remote name.
  for (const char* other : {"COM1", "/dev/ttyS0", "rfc2217:/x:1", "telnet://h:1", ""}) {
    EXPECT_FALSE(IsRfc2217Name(other)) << other;
  }
}

}  // namespace
}  // namespace vadra
