#include <cstring>

#include "vadra/link/timer.h"
#include "port_wait.h"
#include "vadra/target/brontal_io.h"

namespace vadra {
namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kDataFrame = 0x92;
// From the request to the first byte of the answer; the monitor reads its
// memory at once.
constexpr uint16_t kAnswerTenths = 3;
// Within an answer the bytes follow each other; a gap this long ends it.
constexpr int32_t kByteGapTenths = 2;

enum class Answer { kData, kNak, kNone };

// One answer to a read request: NAK, or STX 00 92 len payload sum ETX with
// len == count and a true sum. Anything else (a damaged or cut frame, noise)
// is no answer.
Answer ReadAnswer(BrontalIO& link, uint8_t count, uint8_t* out) {
  TimerT timer;
  timer.Start(kAnswerTenths);
  uint8_t b = 0;
  for (;;) {
    if (ReadBytes(link, &b, 1) == 1) {
      if (b == kNak) return Answer::kNak;
      if (b == kStx) break;
      continue;  // a stray ACK or noise before the frame
    }
    if (timer.Expired() || link.stop().Requested()) return Answer::kNone;
    SleepOnPortUntil(link, timer);
  }
  const int32_t before = link.receiveDeadline;
  link.SetReceiveDeadline(kByteGapTenths);
  uint8_t head[3];
  uint8_t tail[2];
  const bool whole = ReadBytes(link, head, 3) == 3 && head[0] == 0x00 && head[1] == kDataFrame &&
                     head[2] == count && ReadBytes(link, out, count) == count && ReadBytes(link, tail, 2) == 2;
  link.SetReceiveDeadline(before);
  if (!whole || tail[1] != kEtx) return Answer::kNone;
  uint8_t sum = static_cast<uint8_t>(kDataFrame + count);
  for (uint8_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + out[i]);
  return sum == tail[0] ? Answer::kData : Answer::kNone;
}

}  // namespace

int ReadMemory(BrontalIO& link, uint32_t address, uint8_t count, uint8_t* out) {
  if (count == 0 || count > kMaxReadCount) return -1;
  uint8_t* f = link.frameBuffer;
  f[2] = 0x80;
  f[3] = 5;
  for (int i = 0; i < 4; ++i) f[4 + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
  f[8] = count;
  for (int attempt = 0; attempt < 5; ++attempt) {
    link.port.PurgeInput();
    if (!link.stop().PauseMs(10)) return -1;
    SendFrame(link, f);
    switch (ReadAnswer(link, count, out)) {
      case Answer::kData: return count;
      case Answer::kNak: return 0;
      case Answer::kNone:
        if (link.stop().Requested()) return -1;
        break;
    }
  }
  return -1;
}

}  // namespace vadra
