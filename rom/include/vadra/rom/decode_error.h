#pragma once
// What the S-record decoders say beside their integer results when input is
// refused: the line (1-based; 0 when the fault has no line, e.g. an open
// failure or a position in an in-memory image) and a short reason.
#include <string>

namespace vadra {

// The largest data record: count FF less a 2-byte address and the checksum.
// Every data buffer handed to a decoder must hold this many bytes.
inline constexpr int kMaxRecordData = 252;

struct DecodeError {
  int line = 0;
  std::string reason;

  bool empty() const { return reason.empty(); }
  // "line 57: checksum mismatch (7A != FF)", or the bare reason without a line.
  std::string Text() const {
    return line > 0 ? "line " + std::to_string(line) + ": " + reason : reason;
  }
};

}  // namespace vadra
