#pragma once
#include <cstdint>

#include "vadra/kinds/target_kinds.h"
#include "vadra/target/brontal_io.h"

namespace vadra {

// The flash eraser, bound to a link it does not own.
class FlashMemT {
 public:
  explicit FlashMemT(BrontalIO& link) : link(&link) {}
  virtual ~FlashMemT() = default;

  // Command 0x8F, its ACK waits (the first as long as the kind's row says),
  // then the status byte, awaited for as long as a chip erase can take: 0
  // erased, -1 no status byte, 78 ('N') status NAK, 65 ('A') any other
  // status byte. Leaves the link's receiveDeadline at 10 tenths.
  int Erase(const TargetKindRow& row);

  BrontalIO* link;
};

}  // namespace vadra
