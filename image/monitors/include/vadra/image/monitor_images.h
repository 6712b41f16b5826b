#pragma once
// The monitor images the loader carries: one S-record text per family of
// target kinds, NUL-terminated, records back to back with no line breaks.
//
// The images of kinds 1 to 8 hold our own monitor (image/monitor). Those of
// kinds 9 and 10 are stand-ins: the right records at the right addresses, no
// program. A board's own monitor is given with SetMonitorImageOverride (the
// command line's --monitor FILE, the windows' VADRA_MONITOR).
#include <cstdint>
#include <string>
#include <vector>

namespace vadra {

// The image text for a target kind (kinds 2, 3, 4, 6, 7 and any unknown value
// share the default image). Returns the override when one is set.
const char* MonitorImageText(int kind);

// Replaces the carried images with a board's own monitor (an S-record text
// with or without line breaks is accepted by the caller that loads it; the
// text given here must already be in the carried form). Empty restores them.
// Set it before a load starts: a text handed out earlier by MonitorImageText
// stays valid only until the next call.
void SetMonitorImageOverride(std::string text);
bool MonitorImageOverridden();

// The carried image of a kind, never the override.
const char* CarriedMonitorImageText(int kind);

// One load range of an image, first and last address inclusive.
struct LoadRange {
  uint32_t first = 0;
  uint32_t last = 0;
};

// What goes with a kind's image: where the monitor runs, the rate it is
// switched to, and the RAM it is loaded into (ranges in record order).
struct MonitorImageInfo {
  const char* name;  // "kind9", "kind10", "kind5", "kind1", "kind8", "default"
  uint32_t runAddress;
  int32_t baud;
  std::vector<LoadRange> loadRanges;
};
const MonitorImageInfo& MonitorImageFor(int kind);

}  // namespace vadra
