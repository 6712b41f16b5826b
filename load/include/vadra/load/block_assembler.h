#pragma once
// Joins data records with consecutive addresses into blocks, assembled from
// the first byte of a buffer, for the monitor download and ROM programming.
// A block ends when the next record does not follow on, or once it holds more
// than kBlockThreshold bytes (so at most that plus one record).
#include <cstdint>
#include <functional>

namespace vadra {

// Blocks are written once they hold more than this many bytes.
inline constexpr uint32_t kBlockThreshold = 220;

class BlockAssembler {
 public:
  enum class FirstRecord : uint8_t {
    kTested,    // the monitor download: every block ends once over the threshold
    // ROM programming: a block begun at the start or after a block that ended
    // over the threshold does not test its first record on its own, so a
    // first record over 220 bytes takes one more record before it is written.
    kUntested,
  };
  // Writes a finished block (start, length; the bytes at the buffer's start).
  // False stops the assembly.
  using WriteBlock = std::function<bool(uint32_t start, uint32_t length)>;

  // `buffer` must hold twice the largest record.
  BlockAssembler(uint8_t* buffer, FirstRecord rule, WriteBlock write);

  // Adds one record, first writing the block it does not belong to. False
  // when a write failed.
  bool Add(uint32_t address, const uint8_t* data, uint32_t length);
  // Writes what is left. False when that write failed.
  bool Finish();

  // What the last Add or Finish did, for the progress shown beside it:
  // blocks written (0 to 2: the block before a gap, then a full one),
  // whether the record began a block without the test, and whether its
  // block was written at once as full.
  int blocksWritten() const { return written_; }
  bool beganUntested() const { return beganUntested_; }
  bool closedFull() const { return closedFull_; }

 private:
  bool Flush();

  uint8_t* buffer_;
  FirstRecord rule_;
  WriteBlock write_;
  uint32_t start_ = 0;
  uint32_t length_ = 0;
  int records_ = 0;
  bool firstUntested_ = false;
  bool nextUntested_ = true;  // the first block of a pass
  int written_ = 0;
  bool beganUntested_ = false;
  bool closedFull_ = false;
};

}  // namespace vadra
