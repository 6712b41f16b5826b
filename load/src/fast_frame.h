#pragma once
// Stream frames, both ways while the fast stage runs:
//
//   01 seq cmd lenHi lenLo payload[len] crc3 crc2 crc1 crc0
//
// the CRC-32 over seq..payload, most significant byte first. Multi-byte
// fields of the payloads are big-endian, as the 68000 keeps them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vadra {

inline constexpr uint8_t kStreamStart = 0x01;
inline constexpr size_t kStreamHeaderBytes = 5;  // 01 seq cmd lenHi lenLo
inline constexpr size_t kStreamCrcBytes = 4;
// A longer length is no frame.
inline constexpr size_t kMaxStreamPayload = 4200;
inline constexpr size_t kMaxStreamFrame = kStreamHeaderBytes + kMaxStreamPayload + kStreamCrcBytes;
// The longest payload the stage sends (its counts, S); a reader of the
// stage's frames may refuse longer ones at once.
inline constexpr size_t kLongestStageAnswer = 6;

// Loader to stage.
inline constexpr uint8_t kStreamQuery = 'Q';     // none: a probe
inline constexpr uint8_t kStreamErase = 'E';     // address (4)
inline constexpr uint8_t kStreamProgram = 'P';   // address (4), form (1), count (2), data
inline constexpr uint8_t kStreamChecksum = 'C';  // address (4), length (4); its answer: CRC (4)
inline constexpr uint8_t kStreamRate = 'B';      // code (1)
inline constexpr uint8_t kStreamCounts = 'S';    // none; its answer: overruns, overflows, dropped (2 each)
inline constexpr uint8_t kStreamLeave = 'X';     // none
// Stage to loader (besides the answers C and S above).
inline constexpr uint8_t kStreamHello = 'R';   // version (1), ring size (2), largest count (2), forms (1)
inline constexpr uint8_t kStreamAck = 'A';     // none
inline constexpr uint8_t kStreamFailed = 'F';  // reason (1), address (4)
inline constexpr uint8_t kStreamNak = 'N';     // none; its seq is the one the stage expects

// How a P frame's data are given.
inline constexpr uint8_t kFormRaw = 0;  // the bytes themselves
inline constexpr uint8_t kFormLz4 = 1;  // one LZ4 block decoding to exactly `count` bytes
// One raw deflate stream decoding to exactly `count` bytes; its matches may
// reach up to 32 KB before the block, into the flash already programmed.
inline constexpr uint8_t kFormDeflate = 2;
// As kFormDeflate, the decoded bytes then through the branch filter's inverse.
inline constexpr uint8_t kFormDeflateFiltered = 3;
// The forms of a stage whose hello names none (its version 1).
inline constexpr uint8_t kFormsOfFirstHello = (1u << kFormRaw) | (1u << kFormLz4);
// Bytes one P frame programs: even, 2 to 4096.
inline constexpr uint16_t kMinProgramCount = 2;
inline constexpr uint16_t kMaxProgramCount = 4096;

// The reasons of an F answer.
inline constexpr uint8_t kFailOutside = 1;  // outside the flash, or a bad count
inline constexpr uint8_t kFailProgram = 2;  // a word did not take (DQ5)
inline constexpr uint8_t kFailData = 3;     // the data do not decode to `count` bytes
inline constexpr uint8_t kFailErase = 4;    // the erase failed

struct StreamFrame {
  uint8_t seq = 0;
  uint8_t cmd = 0;
  std::vector<uint8_t> payload;
};

// The frame's bytes on the wire; empty for a payload longer than
// kMaxStreamPayload, which no receiver would take.
std::vector<uint8_t> EncodeStreamFrame(uint8_t seq, uint8_t cmd, const uint8_t* payload, size_t n);

// Payloads of the loader's commands.
std::vector<uint8_t> AddressPayload(uint32_t address);
std::vector<uint8_t> ChecksumPayload(uint32_t address, uint32_t length);
std::vector<uint8_t> ProgramPayload(uint32_t address, uint8_t form, uint16_t count, const uint8_t* data, size_t n);

// Finds the good frames in the bytes received, fed in any pieces. It takes
// an 01, reads the header, and when the length is too long or the CRC does
// not match drops just that 01 and hunts again from the next byte: a frame
// that lost a byte costs itself (and what it overlapped), never the sync.
class StreamFrameReader {
 public:
  // `longestPayload` (at most kMaxStreamPayload) is the longest length taken
  // for a frame. A peer known to send only short frames is better read with
  // its own bound: an 01 of noise whose length reads long otherwise holds
  // back the frames after it until that many bytes have come.
  explicit StreamFrameReader(size_t longestPayload = kMaxStreamPayload);

  void Feed(const uint8_t* p, size_t n);

  // The next good frame, in the order received; none while the bytes held
  // end before one is whole.
  std::optional<StreamFrame> Next();

  // Bytes thrown away so far: noise, and the 01s that began no good frame.
  size_t DroppedBytes() const { return dropped_; }

 private:
  size_t longestPayload_;
  std::vector<uint8_t> held_;
  size_t at_ = 0;  // first byte of held_ not yet taken or dropped
  size_t dropped_ = 0;
};

}  // namespace vadra
