#pragma once
// Small texts the load stages' reasons share.
#include <cstdint>
#include <cstdio>
#include <string>

namespace vadra::load_text {

inline std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(value));
  return text;
}

}  // namespace vadra::load_text
