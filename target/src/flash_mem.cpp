#include "vadra/target/flash_mem.h"

namespace vadra {

int FlashMemT::Erase(const TargetKindRow& row) {
  BrontalIO& l = *link;
  // A frame of its own: the link's frameBuffer keeps the last command.
  uint8_t frame[6] = {0, 0, 0x8F, 0, 0, 0};
  SendFrame(l, frame);

  // The first ACK comes before the chip erase starts; whether it came
  // changes nothing below, the status byte decides.
  int r = WaitAck(l, row.eraseFirstAckTenths);
  for (int i = 0; i < 6 && r == 0 && !l.stop().Requested(); ++i) {
    l.stop().PauseMs(100);
    r = WaitAck(l, 5);
  }

  // The monitor sends one status byte once the chip is blank, which takes
  // far longer than any other reply: 30 s per read, whatever deadline the
  // link had before. Every kind waits this long; a board that takes seconds
  // to erase must not be reported failed for it.
  l.SetReceiveDeadline(300);
  constexpr int kAttempts = 20;
  int result = -1;
  uint8_t got = 0;
  for (int i = 0; i < kAttempts && !l.stop().Requested(); ++i) {
    if (ReadBytes(l, &got, 1) > 0) {
      result = got == kAck ? 0 : got == kNak ? 78 : 65;
      break;
    }
  }
  l.SetReceiveDeadline(10);
  return result;
}

}  // namespace vadra
