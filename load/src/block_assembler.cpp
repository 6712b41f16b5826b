#include "vadra/load/block_assembler.h"

#include <cstring>

namespace vadra {

BlockAssembler::BlockAssembler(uint8_t* buffer, FirstRecord rule, WriteBlock write)
    : buffer_(buffer), rule_(rule), write_(std::move(write)) {}

bool BlockAssembler::Flush() {
  const bool ok = write_(start_, length_);
  length_ = 0;
  records_ = 0;
  ++written_;
  return ok;
}

bool BlockAssembler::Add(uint32_t address, const uint8_t* data, uint32_t length) {
  written_ = 0;
  beganUntested_ = closedFull_ = false;
  if (records_ > 0) {
    // The download ends a full block only when the next record comes; a
    // programming block never waits here full (it was written at once).
    const bool full = rule_ == FirstRecord::kTested && length_ > kBlockThreshold;
    if (address != start_ + length_ || full) {
      nextUntested_ = false;  // a block begun at a gap tests its first record
      if (!Flush()) return false;
    }
  }
  if (records_ == 0) {
    start_ = address;
    firstUntested_ = rule_ == FirstRecord::kUntested && nextUntested_;
    beganUntested_ = firstUntested_;
  }
  if (length > 0) std::memmove(buffer_ + length_, data, length);  // a length-0 record may have no data
  length_ += length;
  ++records_;
  if (rule_ == FirstRecord::kUntested && length_ > kBlockThreshold && !(records_ == 1 && firstUntested_)) {
    nextUntested_ = true;
    closedFull_ = true;
    return Flush();
  }
  return true;
}

bool BlockAssembler::Finish() {
  written_ = 0;
  beganUntested_ = closedFull_ = false;
  if (records_ == 0) return true;
  return Flush();
}

}  // namespace vadra
