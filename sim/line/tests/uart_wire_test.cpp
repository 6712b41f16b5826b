#include "vadra/sim/uart_wire.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace vadra::sim {
namespace {

constexpr UartFormat k8N1{9600, Parity::None, 8, 1};
constexpr UartFormat k8O1{9600, Parity::Odd, 8, 1};

struct Heard {
  uint8_t value;
  bool framing;
  bool parity;
};

struct WireCase {
  const char* what;
  UartFormat sender;
  std::vector<uint8_t> sent;  // one Send
  UartFormat receiver;
  std::vector<Heard> heard;
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.what; }

class FrameWireTest : public ::testing::TestWithParam<WireCase> {};

TEST_P(FrameWireTest, ReceiverFramesWithItsOwnSettings) {
  const WireCase& c = GetParam();
  const auto got = FrameWire(c.sender, c.sent.data(), c.sent.size(), c.receiver);
  ASSERT_EQ(got.size(), c.heard.size()) << c.what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].rx.value, c.heard[i].value) << c.what << " #" << i;
    EXPECT_EQ(got[i].rx.framingError, c.heard[i].framing) << c.what << " #" << i;
    EXPECT_EQ(got[i].rx.parityError, c.heard[i].parity) << c.what << " #" << i;
  }
}

// Parity bits: odd parity of 0x00 is 1, of 0x01 is 0. A receiver without
// parity takes the parity bit as its stop bit; one with parity takes the
// sender's stop bit as parity and whatever follows as its stop bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameWireTest,
    ::testing::Values(
        WireCase{"same format", k8N1, {0x10, 0x27, 0x10, 0x03}, k8N1,
                 {{0x10, false, false}, {0x27, false, false}, {0x10, false, false}, {0x03, false, false}}},
        WireCase{"8O1 parity bit 1 on 8N1 reads clean", k8O1, {0x00, 0x03}, k8N1,
                 {{0x00, false, false}, {0x03, false, false}}},
        WireCase{"8O1 parity bit 0 on 8N1 is a framing error", k8O1, {0x01}, k8N1, {{0x01, true, false}}},
        WireCase{"8N1 on 8O1, even ones: parity passes, idle after", k8N1, {0x06}, k8O1, {{0x06, false, false}}},
        WireCase{"8N1 on 8O1, odd ones: parity error", k8N1, {0x15}, k8O1, {{0x15, false, true}}},
        // Back to back, the next start bit sits where the 8O1 stop bit is
        // sampled, and the receiver then hunts inside the second character.
        WireCase{"8N1 on 8O1, back to back", k8N1, {0x06, 0x06}, k8O1,
                 {{0x06, true, false}, {0xF0, false, false}}},
        WireCase{"8N1 on 7N1, top bit 1", k8N1, {0xC1}, {9600, Parity::None, 7, 1}, {{0x41, false, false}}},
        WireCase{"8N1 on 7N1, top bit 0", k8N1, {0x41}, {9600, Parity::None, 7, 1}, {{0x41, true, false}}},
        WireCase{"8N1 on 7E1, top bit as parity", k8N1, {0x41, 0xC1}, {9600, Parity::Even, 7, 1},
                 {{0x41, false, false}, {0x41, false, true}}},
        WireCase{"9600 on 19200: 00", k8N1, {0x00}, {19200, Parity::None, 8, 1}, {{0x00, true, false}}},
        WireCase{"9600 on 19200: FF", k8N1, {0xFF}, {19200, Parity::None, 8, 1}, {{0xFE, false, false}}},
        WireCase{"19200 on 9600: 00", {19200, Parity::None, 8, 1}, {0x00}, k8N1, {{0xF8, false, false}}},
        // Every edge of 0x55 at twice the rate is followed by a mark at the
        // slower receiver's start sample: nothing arrives.
        WireCase{"19200 on 9600: 55 vanishes", {19200, Parity::None, 8, 1}, {0x55}, k8N1, {}},
        WireCase{"no rate carries nothing", {0, Parity::None, 8, 1}, {0x00}, k8N1, {}}),
    [](const ::testing::TestParamInfo<WireCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(UartWire, CharacterTimesAndTimingOfFraming) {
  EXPECT_EQ(BitsPerCharacter(k8N1), 10u);
  EXPECT_EQ(BitsPerCharacter(k8O1), 11u);
  EXPECT_EQ(BitsPerCharacter({9600, Parity::Even, 7, 2}), 11u);
  const uint8_t two[] = {0x41, 0x42};
  const auto got = FrameWire(k8N1, two, 2, k8N1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_DOUBLE_EQ(got[1].startBits, 10.0);
  EXPECT_DOUBLE_EQ(got[1].readyBits, 19.5);  // its stop bit's middle
  EXPECT_EQ(FormatText({38400, Parity::Odd, 8, 1}), "38400 8O1");
  EXPECT_EQ(FormatText({115200, Parity::Space, 7, 2}), "115200 7S2");
}

}  // namespace
}  // namespace vadra::sim
