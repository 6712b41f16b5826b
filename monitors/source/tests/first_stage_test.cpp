// The first stage as 68010 code on the interpreter: put into the free RAM
// and called as the boot firmware does, then driven with stream frames
// built here, as the loader drives it, up to the jump into the monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "monitor_file.h"
#include "monitor_rig.h"

namespace vadra::monitor_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kA = 'A', kC = 'C', kF = 'F', kN = 'N';
constexpr uint8_t kQ = 'Q', kW = 'W', kG = 'G';
constexpr uint64_t kSecond = 16'000'000;  // the interpreter's clock

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}
Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Encode(uint8_t seq, uint8_t cmd, const Bytes& payload) {
  Bytes f{0x01, seq, cmd, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
  f.insert(f.end(), payload.begin(), payload.end());
  return Join(f, Be32(Crc32(f.data() + 1, f.size() - 1)));
}

struct Frame {
  uint8_t seq = 0;
  uint8_t cmd = 0;
  Bytes payload;
  uint32_t baud = 0;
};

// A first-stage build, the monitor build it brings in, and where both run.
struct Pairing {
  const char* stage;
  const char* monitor;
  uint32_t free;
  uint32_t run;
};
const Pairing kPairings[] = {
    {"first_default", "default", 0x4A2400, 0x490000},
    {"first_default", "kind1", 0x4A2400, 0x490000},
    {"first_kind5", "kind5", 0x51A000, 0x508000},
    {"first_kind8", "kind8", 0x612400, 0x600000},
};

const BuildInfo& MonitorBuild(const std::string& name) {
  for (const BuildInfo& b : AllBuilds())
    if (b.build == name) return b;
  return DefaultBuild();
}

// Runs of consecutive addresses of a build, as the loader writes them.
struct AddressRun {
  uint32_t address;
  Bytes bytes;
};
std::vector<AddressRun> RunsOf(const std::string& build) {
  std::vector<AddressRun> runs;
  for (const auto& [address, value] : ReadBuild(build)) {
    if (runs.empty() || runs.back().address + runs.back().bytes.size() != address) runs.push_back({address, {}});
    runs.back().bytes.push_back(value);
  }
  return runs;
}

// The board with the first stage called, and the loader's end of the line.
class Stage {
 public:
  explicit Stage(const Pairing& p = kPairings[0]) : pairing(p), rig(MonitorBuild(p.monitor)) {
    rig.Call(p.stage, p.free);
  }

  void Send(uint8_t seq, uint8_t cmd, const Bytes& payload = {}) { rig.Send(Encode(seq, cmd, payload)); }
  // The next frame the stage sends within `cycles`; bytes that start none
  // fail the test.
  std::optional<Frame> Next(uint64_t cycles = kSecond / 2) {
    const uint64_t until = rig.Cycles() + cycles;
    for (;;) {
      if (auto f = Parse()) return f;
      if (rig.Cycles() >= until || !rig.Fault().empty()) return std::nullopt;
      rig.RunFor(20'000);
    }
  }
  std::optional<Frame> Call(uint8_t seq, uint8_t cmd, const Bytes& payload = {}) {
    Send(seq, cmd, payload);
    return Next();
  }
  bool Quiet(uint64_t cycles) {
    rig.RunFor(cycles);
    return taken_ == rig.Sent().size();
  }

  const Pairing pairing;
  MonitorRig rig;

 private:
  std::optional<Frame> Parse() {
    const auto& sent = rig.Sent();
    if (taken_ < sent.size() && sent[taken_].value != 0x01) {
      ADD_FAILURE() << "stray byte " << int(sent[taken_].value);
      ++taken_;
      return std::nullopt;
    }
    if (sent.size() - taken_ < 5) return std::nullopt;
    const size_t len = size_t(sent[taken_ + 3].value) << 8 | sent[taken_ + 4].value;
    if (sent.size() - taken_ < len + 9) return std::nullopt;
    Bytes raw;
    for (size_t i = taken_; i < taken_ + len + 9; ++i) raw.push_back(sent[i].value);
    const uint32_t crc = uint32_t(raw[5 + len]) << 24 | raw[6 + len] << 16 | raw[7 + len] << 8 | raw[8 + len];
    EXPECT_EQ(crc, Crc32(raw.data() + 1, 4 + len)) << "CRC of an answer";
    Frame f{raw[1], raw[2], Bytes(raw.begin() + 5, raw.begin() + 5 + long(len)), sent[taken_].baud};
    taken_ += len + 9;
    return f;
  }
  size_t taken_ = 0;
};

testing::AssertionResult Is(const std::optional<Frame>& f, uint8_t seq, uint8_t cmd, uint32_t baud,
                            const Bytes& payload = {}) {
  if (!f) return testing::AssertionFailure() << "no answer";
  if (f->seq != seq || f->cmd != cmd || f->baud != baud || f->payload != payload) {
    auto r = testing::AssertionFailure();
    r << "got " << char(f->cmd) << " " << int(f->seq) << " at " << f->baud << " [";
    for (uint8_t b : f->payload) r << " " << std::hex << int(b);
    return r << " ], wanted " << char(cmd) << " " << std::dec << int(seq) << " at " << baud;
  }
  return testing::AssertionSuccess();
}

class EveryFirstStage : public testing::TestWithParam<Pairing> {};

// The whole download: every run of the monitor in frames of 1024 bytes at
// 57600, each run's CRC-32, the go; then the monitor runs as after the boot
// firmware's call, and answers at 9600 as after the protocol's download.
TEST_P(EveryFirstStage, BringsTheMonitorInAndEntersItAsTheFirmwaresCallWould) {
  Stage s(GetParam());
  uint8_t seq = 0;
  const std::vector<AddressRun> runs = RunsOf(s.pairing.monitor);
  ASSERT_FALSE(runs.empty());
  for (const AddressRun& run : runs) {
    for (size_t at = 0; at < run.bytes.size(); at += 1024) {
      const Bytes piece(run.bytes.begin() + long(at), run.bytes.begin() + long(std::min(run.bytes.size(), at + 1024)));
      ASSERT_TRUE(Is(s.Call(seq, kW, Join(Be32(run.address + uint32_t(at)), piece)), seq, kA, 57600));
      ++seq;
    }
  }
  for (const AddressRun& run : runs) {
    const auto answer = s.Call(seq, kC, Join(Be32(run.address), Be32(uint32_t(run.bytes.size()))));
    EXPECT_TRUE(Is(answer, seq, kC, 57600, Be32(Crc32(run.bytes.data(), run.bytes.size()))));
    ++seq;
  }
  s.Send(seq, kG, Be32(s.pairing.run));
  ASSERT_TRUE(s.rig.RunTo(s.pairing.run, kSecond / 10));
  EXPECT_TRUE(Is(s.Next(0), seq, kA, 57600)) << "answered before the jump";
  EXPECT_EQ(s.rig.Cpu().A(7), MonitorRig::kFirmwareStack - 4) << "the firmware's stack, its return address on top";
  EXPECT_EQ(s.rig.Cpu().Sr() & 0x0700, 0x0700) << "interrupts masked";
  for (const AddressRun& run : runs)
    EXPECT_TRUE(std::equal(run.bytes.begin(), run.bytes.end(), s.rig.Ram().begin() + run.address));

  s.rig.RunFor(200'000);
  const size_t before = s.rig.Sent().size();
  s.rig.Send({0x05, 0x0A, 0x14, 0x28});
  ASSERT_EQ(s.rig.Reply(1), Bytes{0x06}) << "the monitor answers the ping";
  EXPECT_EQ(s.rig.Sent()[before].baud, 9600u);
  s.rig.SendFrame(0x86, {0x0C});
  EXPECT_EQ(s.rig.Reply(1), Bytes{0x06});
  s.rig.Send({0x05, 0x0A, 0x14, 0x28});
  ASSERT_EQ(s.rig.Reply(1), Bytes{0x06});
  EXPECT_EQ(s.rig.Sent().back().baud, 38400u) << "the monitor's own rate change";
}

INSTANTIATE_TEST_SUITE_P(Builds, EveryFirstStage, testing::ValuesIn(kPairings),
                         [](const testing::TestParamInfo<Pairing>& i) { return std::string(i.param.monitor); });

TEST(FirstStage, TakesOnlyFramesWhoseCrcAndLengthHold) {
  Stage s;
  const uint32_t at = 0x490000;
  Bytes spoilt = Encode(0, kW, Join(Be32(at), {1, 2, 3, 4}));
  spoilt[8] ^= 0x10;  // a payload byte
  s.rig.Send(spoilt);
  EXPECT_TRUE(s.Quiet(kSecond / 5)) << "a frame whose CRC fails gets no answer";
  EXPECT_EQ(s.rig.Ram()[at], 0) << "and writes nothing";
  // A length over 1028 is no frame: its bytes are hunted through.
  s.rig.Send({0x01, 0x00, kW, 0x04, 0x05});
  s.rig.Send(Encode(0, kW, Join(Be32(at), {1, 2, 3, 4})));
  EXPECT_TRUE(Is(s.Next(), 0, kA, 57600));
  EXPECT_EQ(Bytes(s.rig.Ram().begin() + at, s.rig.Ram().begin() + at + 4), (Bytes{1, 2, 3, 4}));
}

TEST(FirstStage, GivesUpAFrameWhoseBytesStop) {
  Stage s;
  // The header of a long W, then silence: the frame is given up, and the
  // next whole frame is not read as its payload.
  s.rig.Send({0x01, 0x00, kW, 0x04, 0x04, 0x00, 0x49});
  EXPECT_TRUE(s.Quiet(kSecond / 5));
  EXPECT_TRUE(Is(s.Call(0, kQ), 0, kA, 57600));
}

TEST(FirstStage, AnswersNumbersInOrderAndRepeatsTheLastAnswer) {
  Stage s;
  EXPECT_TRUE(Is(s.Call(1, kQ), 0, kN, 57600)) << "a later number: the one expected";
  EXPECT_TRUE(Is(s.Call(0, kQ), 0, kA, 57600));
  EXPECT_TRUE(Is(s.Call(0, kQ), 0, kA, 57600)) << "the last again: its answer was lost";
  EXPECT_TRUE(Is(s.Call(7, kQ), 1, kN, 57600));
  EXPECT_TRUE(Is(s.Call(1, kC, Join(Be32(0x4A2400), Be32(4))), 1, kC, 57600,
                 Be32(Crc32(s.rig.Ram().data() + 0x4A2400, 4))));
}

TEST(FirstStage, RefusesMalformedPayloadsAndUnknownCommands) {
  Stage s;
  struct Case {
    uint8_t cmd;
    Bytes payload;
  } cases[] = {
      {kW, Be32(0x490000)},      // no data
      {kC, {0, 0x49, 0, 0, 0}},  // not address and length
      {kG, {0x49, 0}},           // not an address
      {'X', {}},                 // not a command of ours
  };
  uint8_t seq = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, char(c.cmd)));
    EXPECT_TRUE(Is(s.Call(seq, c.cmd, c.payload), seq, kF, 57600, {1}));
    ++seq;
  }
  EXPECT_TRUE(Is(s.Call(seq, kQ), seq, kA, 57600)) << "and stays";
}

TEST(FirstStage, GoesBackTo9600WhenNoGoodFrameComesAt57600) {
  Stage s;
  s.rig.Send({0x01, 0x00, kQ, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF});  // noise, no good frame
  s.rig.RunFor(kSecond * 6 / 5);
  EXPECT_EQ(s.rig.Duart().Format(0).baud, 9600u);
  EXPECT_TRUE(Is(s.Call(0, kQ), 0, kA, 9600)) << "and listens there";
  s.rig.RunFor(kSecond * 2);
  EXPECT_TRUE(Is(s.Call(1, kQ), 1, kA, 9600));
}

TEST(FirstStage, StaysAt57600OnceAGoodFrameCame) {
  Stage s;
  s.rig.RunFor(kSecond / 2);
  EXPECT_TRUE(Is(s.Call(0, kQ), 0, kA, 57600));
  s.rig.RunFor(kSecond * 2);
  EXPECT_TRUE(Is(s.Call(1, kQ), 1, kA, 57600));
}

TEST(FirstStage, ABreakReturnsToTheBootFirmwareAt9600) {
  Stage s;
  EXPECT_TRUE(Is(s.Call(0, kQ), 0, kA, 57600));
  s.rig.SendBreak();
  ASSERT_TRUE(s.rig.RunTo(MonitorRig::kFirmwareReturn, kSecond / 10));
  EXPECT_EQ(s.rig.Cpu().A(7), MonitorRig::kFirmwareStack) << "the call's return address taken";
  EXPECT_EQ(s.rig.Duart().Format(0).baud, 9600u);
}

}  // namespace
}  // namespace vadra::monitor_test
