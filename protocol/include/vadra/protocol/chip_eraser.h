#pragma once
#include <cstdint>

#include "vadra/base/result.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/protocol/monitor_link.h"
#include "vadra/protocol/protocol_error.h"

namespace vadra {

// The flash eraser, bound to a link it does not own.
class ChipEraser {
 public:
  explicit ChipEraser(MonitorLink& link) : link(&link) {}
  virtual ~ChipEraser() = default;

  // Command 0x8F, its ACK waits (the first as long as the kind's row says),
  // then the status byte, awaited for as long as a chip erase can take.
  // Fails kNoEraseStatus, kEraseRefused (a NAK status), kUnexpectedEraseStatus
  // (any other byte), or kEraseStatusLost when a status read stayed silent
  // but the monitor then answered a ping at once (it had sent its status,
  // and the line lost it). Leaves the link's receiveDeadline at 10 tenths.
  // How the status wait may look at the monitor. Ours holds a ping while it
  // erases and answers it after the status, so a ping part way tells a lost
  // status early. A board's own monitor was never promised to take anything
  // during the erase: its wait runs without a byte sent into it, and only
  // once the whole wait found nothing does one ping ask whether it answers.
  enum class StatusWait : uint8_t { kProbing, kQuiet };
  Result<void, ProtocolError> Erase(const TargetKindRow& row, StatusWait wait);

  MonitorLink* link;
};

}  // namespace vadra
