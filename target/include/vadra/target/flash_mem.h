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
  // status byte, kStatusLost when a status read stayed silent but the
  // monitor then answered a ping at once (it had sent its status, and the
  // line lost it). Leaves the link's receiveDeadline at 10 tenths.
  static constexpr int kStatusLost = -2;
  int Erase(const TargetKindRow& row);

  BrontalIO* link;
};

}  // namespace vadra
