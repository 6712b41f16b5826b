#pragma once
// The monitor image as the board expects to find it in RAM: its data records,
// read from S-record text (records back to back or one per line).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vadra::sim {

struct ImageChunk {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
};

// False with a reason ("record 3: checksum mismatch") when the text is not
// well-formed S-record text.
bool ParseImageText(std::string_view text, std::vector<ImageChunk>& out, std::string& error);

}  // namespace vadra::sim
