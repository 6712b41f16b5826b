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

  // A burst status is read up to 5 bytes per attempt with the deadline as it
  // stands. The others send one status byte once the chip is blank, which
  // takes far longer than any other reply: 30 s per read.
  int attempts = 10;
  uint16_t perRead = 5;
  if (row.erase == EraseStyle::kStatusBurst) {
    l.stop().PauseMs(200);
  } else {
    l.SetReceiveDeadline(300);
    attempts = 20;
    perRead = 1;
  }
  int result = -1;
  uint8_t got[5];
  for (int i = 0; i < attempts && !l.stop().Requested(); ++i) {
    if (ReadBytes(l, got, perRead) > 0) {
      result = got[0] == kAck ? 0 : got[0] == kNak ? 78 : 65;
      break;
    }
  }
  l.SetReceiveDeadline(10);
  return result;
}

}  // namespace vadra
