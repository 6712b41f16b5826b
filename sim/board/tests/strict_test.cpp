// A strict monitor: only what a board's own monitor is known to answer, and
// the variant that keeps serving its line while the chip erases.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "rig.h"

namespace vadra::sim::test {
namespace {

using Strictness = MonitorStrictness;

const char* NameOf(Strictness s) {
  return s == Strictness::Model ? "model" : s == Strictness::Strict ? "strict" : "strict, serving during the erase";
}

// A board of the kind whose behavioural monitor runs (empty image text: the
// run address starts it), at the boot firmware's rate.
std::unique_ptr<Rig> Running(int kind, Strictness strictness, uint32_t eraseMs = 0) {
  BoardOptions o = Rig::Options(kind);
  o.monitorStrictness = strictness;
  o.eraseMs = eraseMs;
  auto rig = std::make_unique<Rig>(o);
  EXPECT_FALSE(rig->Wake().empty());
  EXPECT_TRUE(rig->Exchange(Frame(0x82, AddressPayload(Board::RunAddressOf(kind))), rig->BootLine()).empty());
  EXPECT_TRUE(rig->board.State().monitorRunning);
  return rig;
}

// The kind's programming frame: words on kinds 1 to 8, bytes on 9 and 10.
std::vector<uint8_t> ProgramFrame(int kind, const std::vector<uint8_t>& data) {
  return Frame(kind == 9 || kind == 10 ? 0x89 : 0x84, AddressPayload(Board::FlashOf(kind).first, data));
}

std::vector<uint8_t> FlashStart(const Rig& rig, size_t n) {
  std::vector<uint8_t> b;
  EXPECT_TRUE(rig.board.Peek(Board::FlashOf(rig.board.State().kind).first, n, b));
  return b;
}

TEST(StrictMonitor, AnswersOnlyWhatABoardsOwnMonitorPromises) {
  const std::vector<uint8_t> none;
  const std::vector<uint8_t> emptyFrame92 = Hex("02 00 92 00 92 03");
  struct Case {
    int kind;
    const char* what;
    std::vector<uint8_t> sent;
    std::vector<uint8_t> model;
    std::vector<uint8_t> strict;
  };
  const std::vector<Case> cases = {
      {9, "ping", kPing, kAck, none},
      {9, "0x80 read", Hex("02 00 80 05 00 00 20 00 02 A7 03"), Hex("02 00 92 02 00 00 94 03"), none},
      {9, "0x81 write", Frame(0x81, AddressPayload(0x3000, {0xAB})), kAck, none},
      {9, "0x89 program", ProgramFrame(9, {0x5A}), kAck, kAck},
      {10, "ping", kPing, kAck, none},
      {10, "0x80 read", Hex("02 00 80 05 00 00 20 00 02 A7 03"), Hex("02 00 92 02 00 00 94 03"), none},
      {10, "0x87", Hex("02 00 87 00 87 03"), kAck, kAck},
      {10, "0x89 program", ProgramFrame(10, {0x5A}), kAck, kAck},
      {2, "ping", kPing, kAck, none},
      {2, "0x8A checksum", Frame(0x8A, Hex("00 40 00 00 00 00 00 04")), Frame(0x92, Hex("FF FF FF FF")), none},
      {2, "0x8B", Hex("02 00 8B 00 8B 03"), none, none},
      {2, "0x87", Hex("02 00 87 00 87 03"), none, none},
      {2, "0x80 read", Hex("02 00 80 05 00 00 10 00 02 97 03"), Hex("02 00 92 02 00 00 94 03"),
       Hex("02 00 92 02 00 00 94 03")},
      {2, "0x81 write", Frame(0x81, AddressPayload(0x1000, {0xAB})), kAck, kAck},
      {2, "0x83 sector erase", Frame(0x83, AddressPayload(0x410000)), kAck, kAck},
      {2, "0x84 program", ProgramFrame(2, {0x5A, 0xA5}), kAck, kAck},
      {2, "0x88", Hex("02 00 88 00 88 03"), none, none},
      {2, "0x89", Frame(0x89, AddressPayload(0x400010, {0x00})), emptyFrame92, emptyFrame92},
  };
  for (Strictness strictness : {Strictness::Model, Strictness::Strict}) {
    for (int kind : {9, 10, 2}) {
      std::unique_ptr<Rig> rig = Running(kind, strictness);
      for (const Case& c : cases) {
        if (c.kind != kind) continue;
        SCOPED_TRACE(std::string(NameOf(strictness)) + ", kind " + std::to_string(kind) + ", " + c.what);
        EXPECT_EQ(rig->Exchange(c.sent, rig->BootLine()), strictness == Strictness::Model ? c.model : c.strict);
      }
      if (kind == 9) {  // an unanswered write is not carried out either
        std::vector<uint8_t> b;
        ASSERT_TRUE(rig->board.Peek(0x3000, 1, b));
        EXPECT_EQ(b[0], strictness == Strictness::Model ? 0xAB : 0x00);
      }
    }
  }
}

// The boot firmware is not the monitor: it answers pings before the monitor
// runs and again once the restart address has put the board back in it.
TEST(StrictMonitor, BootFirmwareStillAnswersPingsAndRestartLeadsBackToIt) {
  for (int kind : {9, 10, 2}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    BoardOptions o = Rig::Options(kind);
    o.monitorStrictness = Strictness::Strict;
    Rig rig(o);
    rig.Wake();
    const UartFormat line = rig.BootLine();
    EXPECT_EQ(rig.Exchange(kPing, line), kAck);
    rig.Exchange(Frame(0x82, AddressPayload(Board::RunAddressOf(kind))), line);
    ASSERT_TRUE(rig.board.State().monitorRunning);
    EXPECT_TRUE(rig.Exchange(kPing, line).empty());
    EXPECT_TRUE(rig.Exchange(Frame(0x82, AddressPayload(Board::RestartAddressOf(kind))), line).empty());
    EXPECT_EQ(rig.board.State().restarts, 1u);
    EXPECT_FALSE(rig.board.State().monitorRunning);
    if (kind != 10) {
      EXPECT_FALSE(rig.Wake().empty());
    }
    EXPECT_EQ(rig.Exchange(kPing, line), kAck);
  }
}

// Only the two rates a board's monitor is known to take; another code is not
// answered and leaves the line where it was.
TEST(StrictMonitor, RateChangeOnlyTo38400Or115200) {
  struct Case {
    int kind;
    uint8_t code;
    uint32_t after;  // 0: no answer, the rate stays
  };
  const std::vector<Case> cases = {
      {9, 0x0E, 115200}, {9, 0x0D, 0}, {9, 0x0B, 0}, {9, 0x42, 0},
      {10, 0x0E, 115200}, {10, 0x0C, 38400},
      {2, 0x0C, 38400}, {2, 0x0E, 115200}, {2, 0x0D, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + ", code " + std::to_string(c.code));
    std::unique_ptr<Rig> rig = Running(c.kind, Strictness::Strict);
    const UartFormat old = rig->BootLine();
    rig->port.Push(Frame(0x86, {c.code}), old);
    ASSERT_TRUE(rig->port.WaitIdle());
    const std::vector<SentByte> sent = rig->port.TakeSent();
    UartFormat now = old;
    if (c.after != 0) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].value, 0x06);
      EXPECT_EQ(sent[0].format.baud, old.baud) << "the ACK goes out at the old rate";
      now.baud = c.after;
    } else {
      EXPECT_TRUE(sent.empty());
    }
    EXPECT_EQ(rig->board.State().format, now);
    EXPECT_EQ(rig->Exchange(ProgramFrame(c.kind, {0x00}), now), kAck);
  }
}

// The erase of each kind with a ping and a programming frame sent right
// behind the 0x8F: a board that reads nothing while it erases takes them
// after its status byte (kind 10: after its one answer), the strict one
// without answering the ping.
TEST(StrictMonitor, BytesSentDuringTheEraseWaitForItsEnd) {
  struct Case {
    int kind;
    Strictness strictness;
    std::vector<uint8_t> answers;
  };
  const std::vector<Case> cases = {
      {9, Strictness::Model, Hex("06 06 06 06")},  {9, Strictness::Strict, Hex("06 06 06")},
      {10, Strictness::Model, Hex("06 06 06")},    {10, Strictness::Strict, Hex("06 06")},
      {2, Strictness::Model, Hex("06 06 06 06")},  {2, Strictness::Strict, Hex("06 06 06")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.strictness)) + ", kind " + std::to_string(c.kind));
    std::unique_ptr<Rig> rig = Running(c.kind, c.strictness, 100);
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> sent = Hex("02 00 8F 00 8F 03");
    for (const auto& part : {kPing, ProgramFrame(c.kind, {0x12, 0x34})})
      sent.insert(sent.end(), part.begin(), part.end());
    EXPECT_EQ(rig->Exchange(sent, rig->BootLine()), c.answers);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(FlashStart(*rig, 2), Hex("12 34")) << "programmed after the erase";
  }
}

// Waits until the board has begun the erase of its 0x8F.
bool Erasing(const Rig& rig) {
  for (int i = 0; i < 5000 && rig.board.State().erases == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return rig.board.State().erases == 1;
}

// A long erase ends on Stop at once, whether the board reads its line
// meanwhile or not, and sends no status then.
TEST(StrictMonitor, StopEndsALongErasePromptly) {
  for (Strictness strictness : {Strictness::Strict, Strictness::StrictServingDuringErase}) {
    for (int kind : {9, 10, 2}) {
      for (uint32_t eraseMs : {15000u, 45000u}) {
        SCOPED_TRACE(std::string(NameOf(strictness)) + ", kind " + std::to_string(kind) + ", " +
                     std::to_string(eraseMs) + " ms");
        std::unique_ptr<Rig> rig = Running(kind, strictness, eraseMs);
        rig->port.Push(Hex("02 00 8F 00 8F 03"), rig->BootLine());
        ASSERT_TRUE(Erasing(*rig));
        const auto start = std::chrono::steady_clock::now();
        rig->board.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(rig->port.TakeValues(), kind == 10 ? std::vector<uint8_t>{} : kAck) << "no status";
      }
    }
  }
}

// The serving monitor during an erase too long to end within the test: a
// ping gets ACK at once, a programming frame NAK with nothing stored, any
// other frame (even one it answers otherwise) nothing.
TEST(StrictMonitor, ServingMonitorAnswersPingsAndRefusesFlashFramesWhileErasing) {
  for (int kind : {9, 10, 2}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    std::unique_ptr<Rig> rig = Running(kind, Strictness::StrictServingDuringErase, 45000);
    const UartFormat line = rig->BootLine();
    EXPECT_EQ(rig->Exchange(Hex("02 00 8F 00 8F 03"), line), kind == 10 ? std::vector<uint8_t>{} : kAck);
    ASSERT_TRUE(Erasing(*rig));
    EXPECT_EQ(rig->Exchange(kPing, line), kAck);
    EXPECT_EQ(rig->Exchange(ProgramFrame(kind, {0x12, 0x34}), line), kNak);
    EXPECT_EQ(FlashStart(*rig, 2), Hex("FF FF"));
    std::vector<std::vector<uint8_t>> others = {Frame(0x86, {0x0E}), Hex("02 00 8F 00 8F 03")};
    if (kind == 2) {
      others.push_back(Frame(0x89, AddressPayload(0x400010, {0x00})));
      others.push_back(Hex("02 00 80 05 00 00 10 00 02 97 03"));
    }
    for (const auto& frame : others) EXPECT_TRUE(rig->Exchange(frame, line).empty()) << "command " << int(frame[2]);
    EXPECT_EQ(rig->Exchange(kPing, line), kAck);
    const BoardState s = rig->board.State();
    EXPECT_EQ(s.erases, 1u);
    EXPECT_EQ(s.format, line);
  }
}

// Once the status byte is out, the serving monitor is strict again: pings go
// unanswered and programming frames are stored and ACKed.
TEST(StrictMonitor, ServingMonitorProgramsAgainOnceTheStatusIsOut) {
  for (bool fails : {false, true}) {
    for (int kind : {9, 10, 2}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + (fails ? ", erase fails" : ""));
      BoardOptions o = Rig::Options(kind);
      o.monitorStrictness = Strictness::StrictServingDuringErase;
      o.eraseMs = 100;
      o.eraseFails = fails;
      Rig rig(o);
      rig.Wake();
      const UartFormat line = rig.BootLine();
      rig.Exchange(Frame(0x82, AddressPayload(Board::RunAddressOf(kind))), line);
      ASSERT_TRUE(rig.Exchange(ProgramFrame(kind, {0x00}), line) == kAck);
      rig.port.Push(Hex("02 00 8F 00 8F 03"), line);
      const size_t answers = kind == 10 ? 1 : 2;
      ASSERT_TRUE(rig.port.WaitSent(answers));
      std::vector<uint8_t> expected = kind == 10 ? std::vector<uint8_t>{} : kAck;
      expected.push_back(fails ? 0x15 : 0x06);
      EXPECT_EQ(rig.port.TakeValues(), expected);
      EXPECT_TRUE(rig.Exchange(kPing, line).empty());
      // Erased: the frame takes; a failed erase left the 0x00, and 0x12 does not take on it.
      EXPECT_EQ(rig.Exchange(ProgramFrame(kind, {0x12, 0x34}), line), fails ? kNak : kAck);
      EXPECT_EQ(FlashStart(rig, 1), fails ? Hex("00") : Hex("12"));
    }
  }
}

}  // namespace
}  // namespace vadra::sim::test
