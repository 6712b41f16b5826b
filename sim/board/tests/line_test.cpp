// Kind 9 through the bit-level virtual line: the parity choices of the board
// must hold on a line where a format mismatch behaves as on a real one.
#include <gtest/gtest.h>

#include <thread>

#include "fake_port.h"
#include "image_check.h"
#include "rig.h"
#include "vadra/sim/virtual_line.h"

namespace vadra::sim::test {
namespace {

struct OnLine : ::testing::Test {
  OnLine() : board(line.board(), WithImage()) { board.Start(); }
  static BoardOptions WithImage() {
    BoardOptions o = Rig::Options(9);
    o.monitorImage = MonitorImageFile(9);
    return o;
  }
  void Send(const std::vector<uint8_t>& bytes, const UartFormat& f) {
    line.loader().SetFormat(f);
    line.loader().Send(bytes.data(), bytes.size());
  }
  // The next n characters the loader's UART reads.
  std::vector<Received> Read(size_t n) {
    std::vector<Received> got;
    Received r;
    while (got.size() < n && line.loader().Receive(r, std::chrono::seconds(3))) got.push_back(r);
    return got;
  }
  void ExpectClean(const std::vector<uint8_t>& expected) {
    const std::vector<Received> got = Read(expected.size());
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].value, expected[i]) << i;
      EXPECT_FALSE(got[i].framingError || got[i].parityError)
          << i << ": 0x" << std::hex << int(got[i].value) << (got[i].framingError ? " framing" : "")
          << (got[i].parityError ? " parity" : "");
    }
  }
  void WaitPhase(BoardPhase phase) {
    for (int i = 0; i < 2000 && board.State().phase != phase; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(board.State().phase, phase);
  }
  void Download(const UartFormat& f) {
    std::vector<ImageChunk> chunks;
    std::string error;
    ASSERT_TRUE(ParseImageText(MonitorImageFile(9), chunks, error));
    for (const ImageChunk& c : chunks) {
      Send(Frame(0x81, AddressPayload(c.address, c.bytes)), f);
      ExpectClean(kAck);
    }
    Send(Hex("02 00 82 04 00 00 08 00 8E 03"), f);
    WaitPhase(BoardPhase::Monitor);
  }
  // 0x86 at the boot rate, then the loader keeps odd parity at 115200, as
  // after a successful handshake.
  void MonitorAtOddParity(const UartFormat& boot) {
    Send(Hex("02 00 86 01 0E 95 03"), boot);
    ExpectClean(kAck);
    for (int i = 0; i < 2000 && board.State().format.baud != 115200; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Send(Hex("02 00 8F 00 8F 03"), k115200O);
    ExpectClean(Hex("06 06"));
    Send(Frame(0x89, AddressPayload(0xC00000, {0x00})), k115200O);
    ExpectClean(kAck);
    Send(Frame(0x89, AddressPayload(0xC00000, {0x01})), k115200O);
    ExpectClean(kNak);  // 0x15 read without a parity error: the board answered with odd parity
  }

  VirtualLine line;
  Board board;
};

TEST_F(OnLine, FirstAttemptThenOddParityMonitor) {
  Send(Hex("10 1E 4D 10 03"), k9600O);
  WaitPhase(BoardPhase::Boot);
  Send(Hex("1E 4D 10 03 00"), k9600O);
  Send(Hex("4D 10 03 00 00"), k9600O);
  Send(kPing, k9600N);
  ExpectClean(kAck);
  Download(k9600N);
  MonitorAtOddParity(k9600N);
}

TEST_F(OnLine, SecondAttemptAtOddParityThroughout) {
  Send(Hex("10 1E 4D 10 03"), k9600O);
  WaitPhase(BoardPhase::Boot);
  // The loader missed the answers and tries again, staying at odd parity.
  Send(Hex("10 1E 4D 10 03"), k9600O);
  Send(kPing, k9600O);
  ExpectClean(kAck);
  Download(k9600O);
  MonitorAtOddParity(k9600O);
}

}  // namespace
}  // namespace vadra::sim::test
