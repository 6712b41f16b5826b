#include "vadra/protocol/monitor_link.h"

#include <algorithm>
#include <cstring>

#include "port_wait.h"
#include "vadra/link/deadline.h"

namespace vadra {

MonitorLink::MonitorLink(const std::string& portName, PortDriverFactory factory, const StopRequest& stop,
                     uint32_t registerBase, uint32_t scratchAddress)
    : SerialIO(portName, std::move(factory), stop),
      registerBase(registerBase),
      scratchAddress(scratchAddress) {}

std::unique_ptr<MonitorLink> OpenMonitorLink(const std::string& portName, PortDriverFactory factory,
                                         const StopRequest& stop, uint32_t registerBase,
                                         uint32_t scratchAddress, std::string& reason) {
  auto link = std::make_unique<MonitorLink>(portName, std::move(factory), stop, registerBase,
                                          scratchAddress);
  // A port that opened but refused its settings is no more usable than one
  // that did not open.
  if (link->opened) return link;
  reason = link->port.LastPortError();
  if (reason.empty()) reason = "port " + portName + " did not open";
  return nullptr;
}

int SendBytes(MonitorLink& link, const uint8_t* data, uint16_t n) {
  return link.port.WriteBytes(data, n) ? n : 0;
}

bool TakeWaitingByte(MonitorLink& link, uint8_t& b) {
  uint8_t got = 0;
  if (link.port.ReadAvailable(&got, 1) != 1) return false;
  b = got;
  return true;
}

uint16_t ReadBytes(MonitorLink& link, uint8_t* dest, uint16_t n) {
  Deadline timer;
  timer.Start(static_cast<uint16_t>(link.receiveDeadline & 0xFFFF));
  for (uint16_t stored = 0; stored < n; ++stored) {
    // Bytes already waiting are taken whatever the deadline says; it only
    // ends the call when the line is empty.
    while (!TakeWaitingByte(link, dest[stored])) {
      if (WaitIsOver(link, timer)) return stored;
      SleepOnPortUntil(link, timer);
    }
  }
  timer.Clear();
  return n;
}

Answer WaitAck(MonitorLink& link, uint16_t tenths) {
  Deadline timer;
  timer.Start(tenths);
  for (;;) {
    uint8_t b = 0;
    const bool got = ReadBytes(link, &b, 1) == 1;
    if (got && b == kAck) return Answer::kAck;
    if (got && b == kNak) return Answer::kNak;
    // Any other byte is noise and dropped; a stream of it still ends the
    // wait at its deadline.
    if (WaitIsOver(link, timer)) return Answer::kNone;
    if (!got) SleepOnPortUntil(link, timer);
  }
}

int SendFrame(MonitorLink& link, uint8_t* frame) {
  frame[0] = 0x02;
  frame[1] = 0x00;
  const uint8_t len = frame[3];
  uint8_t sum = 0;
  for (int i = 2; i <= 3 + len; ++i) sum = static_cast<uint8_t>(sum + frame[i]);
  frame[4 + len] = sum;
  frame[5 + len] = 0x03;
  return SendBytes(link, frame, static_cast<uint16_t>(len + 6));
}

namespace {

void PutAddress(uint8_t* p, uint32_t a) {
  p[0] = static_cast<uint8_t>(a >> 24);
  p[1] = static_cast<uint8_t>(a >> 16);
  p[2] = static_cast<uint8_t>(a >> 8);
  p[3] = static_cast<uint8_t>(a);
}

}  // namespace

int SendDataCommand(MonitorLink& link, uint32_t address, uint32_t count, const uint8_t* data,
                    uint8_t width, uint8_t command, const AnswerWaits& waits) {
  const uint32_t unit = width == 16 ? 2 : width == 32 ? 4 : 1;
  link.nakedChunks = 0;
  // Wider units are reversed per chunk, so a unit must never straddle two
  // chunks: only one whole-unit chunk is allowed for them.
  if (unit > 1 && (count > kMaxChunk || count % unit != 0)) return -1;
  ReceiveDeadlineScope deadline(link, waits.ownDeadline ? 0 : link.receiveDeadline);
  while (count != 0) {
    const uint32_t n = count < kMaxChunk ? count : kMaxChunk;
    count -= n;
    uint8_t* f = link.frameBuffer;
    f[2] = command;
    f[3] = static_cast<uint8_t>(n + 4);
    PutAddress(f + 4, address);
    std::memcpy(f + 8, data, n);
    for (uint32_t i = 0; i + unit <= n; i += unit) ReverseBytes(f + 8 + i, unit);

    Answer reply = Answer::kNone;
    int attempt = 0;
    const auto another = [&] {
      return reply == Answer::kNone || (waits.damagedFramesNaked && reply == Answer::kNak);
    };
    for (; attempt < waits.sendings && another(); ++attempt) {
      if (attempt > 0) {
        ++link.repeatedFrames;
        if (waits.quietMs > 0 && !link.stop().PauseMs(waits.quietMs)) return -1;
      }
      (void)link.port.PurgeInput();
      if (!link.stop().PauseMs(10)) return -1;
      SendFrame(link, f);
      reply = Answer::kNone;
      for (int wait = 0; wait < waits.waits && reply == Answer::kNone; ++wait) reply = WaitAck(link, waits.tenths);
      if (reply == Answer::kNone && link.stop().Requested()) return -1;
    }
    if (reply == Answer::kNone) return -1;
    // An answer after a repeated sending may be the late one of an earlier
    // sending, with the repeat's own still on its way: it is awaited here, so
    // the next chunk cannot take it for its answer. Our own monitor answers
    // each sending within the wait, so none is still to come from it.
    if (attempt > 1 && !waits.damagedFramesNaked) static_cast<void>(WaitAck(link, waits.tenths));
    if (reply == Answer::kNak) ++link.nakedChunks;
    data += n;
    address += n;
  }
  return 0;
}

uint32_t FrameWireMs(MonitorLink& link, uint32_t dataBytes) {
  const LineSettings s = link.port.CurrentSettings();
  // The frame's ten bytes around its data and address, and the answer.
  const uint64_t characters = dataBytes + 11;
  const uint64_t bits = characters * (1u + s.dataBits + (s.parity != 0 ? 1u : 0u) + (s.stopBits != 0 ? 2u : 1u));
  return s.baudRate > 0 ? static_cast<uint32_t>(std::min<uint64_t>(bits * 1000 / uint64_t(s.baudRate), 5000)) : 0;
}

AnswerWaits SmallFrameWaits(MonitorLink& link, uint32_t dataBytes) {
  const auto tenths = static_cast<uint16_t>(1 + FrameWireMs(link, dataBytes) / 100);
  return {5, 1, tenths, true, QuietBeforeRepeatMs(tenths)};
}

AnswerWaits OurMonitorWaits(MonitorLink& link, uint32_t dataBytes) {
  // The turnaround: the pause before the frame, the flash words' programming.
  constexpr uint32_t kTurnaroundMs = 30;
  const uint32_t ms = FrameWireMs(link, dataBytes) + 2 * kOurMonitorGiveUpMs + kTurnaroundMs;
  const auto tenths = static_cast<uint16_t>((ms + 99) / 100);
  AnswerWaits waits{5, 1, tenths, true, 0};
  waits.damagedFramesNaked = true;
  return waits;
}

int WriteMemory(MonitorLink& link, uint32_t address, uint32_t count, const uint8_t* data,
                uint8_t width) {
  return SendDataCommand(link, address, count, data, width, 0x81);
}

int WriteFlash(MonitorLink& link, uint32_t address, uint32_t count, const uint8_t* data,
               uint8_t width) {
  return SendDataCommand(link, address, count, data, width, 0x84);
}

int WriteFlashAlt(MonitorLink& link, uint32_t address, uint32_t count, const uint8_t* data,
                  uint8_t width) {
  return SendDataCommand(link, address, count, data, width, 0x89);
}

Answer EraseSector(MonitorLink& link, uint32_t address) {
  // A sector takes the chip 1 s, at most 8 s by its data sheet.
  constexpr uint16_t kSectorEraseTenths = 150;
  uint8_t* f = link.frameBuffer;
  f[2] = 0x83;
  f[3] = 4;
  PutAddress(f + 4, address);
  ReceiveDeadlineScope deadline(link, 0);
  (void)link.port.PurgeInput();
  if (!link.stop().PauseMs(10)) return Answer::kNone;
  SendFrame(link, f);
  return WaitAck(link, kSectorEraseTenths);
}

void RunAt(MonitorLink& link, uint32_t address) {
  uint8_t* f = link.frameBuffer;
  f[2] = 0x82;
  f[3] = 4;
  PutAddress(f + 4, address);
  (void)link.port.PurgeInput();
  link.stop().PauseMs(10);
  SendFrame(link, f);
  // The called code may take the line for a while (a register stub only a
  // moment); the firmware gives no sign when it is back.
  link.stop().PauseMs(75);
}

uint8_t BaudCode(int32_t baud) {
  // MC68681 clock-select values; the monitor writes the code into both
  // halves of its channel's CSR.
  switch (baud) {
    case 38400: return 0x0C;
    case 57600: return 0x0D;
    case 115200: return 0x0E;
    default: return 0x0B;  // 9600, and every rate the table does not list
  }
}

bool SetTargetBaud(MonitorLink& link, int32_t baud) {
  uint8_t* f = link.frameBuffer;
  f[2] = 0x86;
  f[3] = 1;
  f[4] = BaudCode(baud);
  for (int attempt = 0; attempt < 5; ++attempt) {
    (void)link.port.PurgeInput();
    if (!link.stop().PauseMs(10)) return false;
    SendFrame(link, f);
    if (WaitAck(link, 2) != Answer::kNone) return true;
    if (link.stop().Requested()) return false;
  }
  DelayTenths(2, &link.stop());
  return false;
}

void SetLocalBaud(MonitorLink& link, int32_t baud) {
  LineSettings s;
  link.GetSettings(s);
  s.baudRate = baud;
  (void)link.ApplySettings(s);
}

int32_t ProbeBaud(MonitorLink& link, int32_t baud) {
  (void)link.ApplySettings(LineSettings{baud, 0, 0, 8});
  (void)link.port.PurgeInput();
  if (!link.stop().PauseMs(100)) return 300;
  return PingRetry(link) ? baud : 300;
}

Answer Ping(MonitorLink& link, uint16_t tenths) {
  static constexpr uint8_t kPing[4] = {0x05, 0x0A, 0x14, 0x28};
  SendBytes(link, kPing, sizeof kPing);
  return WaitAck(link, tenths);
}

bool PingRetry(MonitorLink& link) {
  for (int i = 0; i < 5; ++i) {
    if (Ping(link, 2) != Answer::kNone) return true;
    if (link.stop().Requested()) return false;
  }
  return false;
}

namespace {

// The shape both erase commands share; they differ in the pause before the
// frame and the pause before each reply wait.
Answer SendEraseCommand(MonitorLink& link, uint8_t command, int pauseBeforeFrameMs, int pauseBeforeWaitMs) {
  uint8_t* f = link.frameBuffer;
  f[2] = command;
  f[3] = 0;
  Answer r = Answer::kNone;
  for (int attempt = 0; attempt < 5 && r == Answer::kNone; ++attempt) {
    if (attempt > 0) ++link.repeatedFrames;
    (void)link.port.PurgeInput();
    if (!link.stop().PauseMs(pauseBeforeFrameMs)) return Answer::kNone;
    SendFrame(link, f);
    for (int wait = 0; wait < 5 && r == Answer::kNone; ++wait) {
      if (pauseBeforeWaitMs > 0 && !link.stop().PauseMs(pauseBeforeWaitMs)) return Answer::kNone;
      r = WaitAck(link, 2);
    }
    if (r == Answer::kNone && link.stop().Requested()) return Answer::kNone;
  }
  return r;
}

}  // namespace

Answer BeginChipErase(MonitorLink& link) { return SendEraseCommand(link, 0x87, 2, 0); }

// The monitor ACKs 0x8F before it starts erasing, so this returns before the
// erase has finished.
Answer EraseWholeChip(MonitorLink& link) { return SendEraseCommand(link, 0x8F, 1, 500); }

Answer AwaitEraseReply(MonitorLink& link) {
  for (int read = 0; read < 20 && !link.stop().Requested(); ++read) {
    if (const Answer r = WaitAck(link, 300); r != Answer::kNone) return r;
  }
  return Answer::kNone;
}

void ReverseBytes(uint8_t* p, uint32_t k) {
  for (uint32_t i = 0; i < k / 2; ++i) {
    const uint8_t t = p[i];
    p[i] = p[k - 1 - i];
    p[k - 1 - i] = t;
  }
}

}  // namespace vadra
