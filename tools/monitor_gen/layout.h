#pragma once
// The layout description of one monitor image: which records it holds, in
// which order, at which addresses, and where the monitor runs, its stack and
// its vector table (the stand-in payload is built from them; a monitor build
// must agree with them).
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace vadra::tools {

struct MonitorLayout {
  // plain: an opaque program (kinds 9 and 10); m68k: a 68000-family monitor
  // with an entry routine and a 1 KB exception vector table.
  enum class Family { Plain, M68k };
  Family family = Family::Plain;
  bool header = false;  // S0 "HDR" record first
  bool count = false;   // S5 count record before the S7
  uint32_t runAddress = 0;
  uint32_t stack = 0;
  uint32_t vectors = 0;

  struct Run {
    uint32_t start = 0;
    std::vector<uint8_t> recordSizes;  // data bytes of each record, in order
  };
  std::vector<Run> runs;
};

// Reads lines of "keyword value...". '#' starts a comment. Record sizes are
// listed as N or N*COUNT. False with a reason naming the line on an error.
bool ParseLayout(std::istream& in, MonitorLayout& out, std::string& reason);

}  // namespace vadra::tools
