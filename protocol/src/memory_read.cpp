#include <chrono>
#include <cstring>

#include "vadra/link/deadline.h"
#include "port_wait.h"
#include "vadra/protocol/monitor_link.h"

namespace vadra {
namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kDataFrame = 0x92;
// From the request to the first byte of a checksum's answer: the monitor
// takes about 80 cycles a byte.
constexpr uint16_t kChecksumAnswerTenths = 30;
// Within an answer the bytes follow each other; a gap this long ends it.
constexpr int32_t kByteGapTenths = 2;

enum class Answer { kData, kNak, kNone };

// Longer than a few characters at the slowest monitor rate.
constexpr std::chrono::milliseconds kNakAloneFor{20};

// One answer to a read request: NAK, or STX 00 92 len payload sum ETX with
// len == count and a true sum. Anything else (a damaged or cut frame, noise)
// is no answer.
Answer ReadAnswer(MonitorLink& link, uint8_t count, uint8_t* out, uint16_t answerTenths) {
  // The wait for the first byte is this timer's alone, not the deadline the
  // erase left on the link.
  ReceiveDeadlineScope deadline(link, 0);
  Deadline timer;
  timer.Start(answerTenths);
  uint8_t b = 0;
  for (;;) {
    if (ReadBytes(link, &b, 1) == 1) {
      // A NAK stands alone; one with bytes right behind it is a byte of an
      // answer whose start was lost.
      if (b == kNak) return link.port.WaitPortReadable(kNakAloneFor) ? Answer::kNone : Answer::kNak;
      if (b == kStx) break;
      continue;  // a stray ACK or noise before the frame
    }
    if (WaitIsOver(link, timer)) return Answer::kNone;
    SleepOnPortUntil(link, timer);
  }
  link.SetReceiveDeadline(kByteGapTenths);
  uint8_t head[3];
  uint8_t tail[2];
  const bool whole = ReadBytes(link, head, 3) == 3 && head[0] == 0x00 && head[1] == kDataFrame &&
                     head[2] == count && ReadBytes(link, out, count) == count && ReadBytes(link, tail, 2) == 2;
  if (!whole || tail[1] != kEtx) return Answer::kNone;
  uint8_t sum = static_cast<uint8_t>(kDataFrame + count);
  for (uint8_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + out[i]);
  return sum == tail[0] ? Answer::kData : Answer::kNone;
}

// Sends the request in frameBuffer until an answer of `count` bytes or a
// NAK comes: count, 0 for NAK, -1 after five requests without either.
int Request(MonitorLink& link, uint8_t count, uint8_t* out, uint16_t answerTenths, int attempts = 5) {
  // The monitors send at 8N1. A link kept at odd parity (kinds 9 and 10 after
  // their handshake) would misread every answer of more than one byte, so
  // it listens without parity for the request; the monitors read both.
  LineSettings kept;
  link.GetSettings(kept);
  struct Restore {
    MonitorLink& link;
    const LineSettings& kept;
    ~Restore() {
      if (kept.parity != 0) (void)link.ApplySettings(kept);
    }
  } restore{link, kept};
  if (kept.parity != 0) {
    LineSettings plain = kept;
    plain.parity = 0;
    (void)link.ApplySettings(plain);
  }
  // A short wait is topped up before a repeat, so that a monitor still
  // reading a request that lost a byte has given it up.
  // Our own monitor's NAK comes once it has given the request up, so no
  // quiet is needed after one.
  const int quietMs = QuietBeforeRepeatMs(answerTenths);
  bool quiet = false;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) {
      ++link.repeatedFrames;
      if (quiet && quietMs > 0 && !link.stop().PauseMs(quietMs)) return -1;
    }
    (void)link.port.PurgeInput();
    if (!link.stop().PauseMs(10)) return -1;
    SendFrame(link, link.frameBuffer);
    quiet = true;
    switch (ReadAnswer(link, count, out, answerTenths)) {
      case Answer::kData: return count;
      case Answer::kNak:
        if (!link.damagedFramesNaked || attempt + 1 == attempts) return 0;
        quiet = false;
        break;
      case Answer::kNone:
        if (link.stop().Requested()) return -1;
        break;
    }
  }
  return -1;
}

void PutLong(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

uint32_t GetLong(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

bool AskMonitorOffers(MonitorLink& link, MonitorOffers& offers) {
  uint8_t* f = link.frameBuffer;
  f[2] = 0x8B;
  f[3] = 0;
  uint8_t answer[10];
  // Asked once: a monitor that does not know the command says nothing, and
  // its board must not wait longer than this for the protocol's path.
  if (Request(link, sizeof answer, answer, kOffersAnswerTenths, 1) != sizeof answer) return false;
  offers.version = answer[0];
  offers.flags = answer[1];
  offers.freeFirst = GetLong(answer + 2);
  offers.freeSize = GetLong(answer + 6);
  return offers.version >= 1;
}

int ReadMemory(MonitorLink& link, uint32_t address, uint8_t count, uint8_t* out, uint16_t answerTenths) {
  if (count == 0 || count > kMaxReadCount) return -1;
  uint8_t* f = link.frameBuffer;
  f[2] = 0x80;
  f[3] = 5;
  PutLong(f + 4, address);
  f[8] = count;
  return Request(link, count, out, answerTenths);
}

int ChecksumMemory(MonitorLink& link, uint32_t address, uint32_t length, uint32_t& crc) {
  if (length == 0 || length > kMaxChecksumLength) return -1;
  uint8_t* f = link.frameBuffer;
  f[2] = 0x8A;
  f[3] = 8;
  PutLong(f + 4, address);
  PutLong(f + 8, length);
  uint8_t answer[4];
  const int r = Request(link, 4, answer, kChecksumAnswerTenths);
  if (r == 4) crc = GetLong(answer);
  return r == 4 ? 1 : r;
}

}  // namespace vadra
