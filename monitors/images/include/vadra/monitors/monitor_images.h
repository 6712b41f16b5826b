#pragma once
// The monitor images the loader carries: one S-record text per family of
// target kinds, NUL-terminated, records back to back with no line breaks.
// Which kind loads which image is a column of the kind table (kinds/).
//
// The images of kinds 1 to 8 hold our own monitor (monitors/source). Those of
// kinds 9 and 10 are stand-ins: the right records at the right addresses, no
// program. A board's own monitor is given per session instead (the command
// line's --monitor FILE, the windows' VADRA_MONITOR).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vadra {

// One load range of an image, first and last address inclusive.
struct LoadRange {
  uint32_t first = 0;
  uint32_t last = 0;
};

// A carried image and what goes with it: where the monitor runs, the rate it
// is switched to, and the RAM it is loaded into (ranges in record order).
struct MonitorImageInfo {
  const char* name;  // "kind9", "kind10", "kind5", "kind1", "kind8", "default"
  const char* text;
  uint32_t runAddress;
  int32_t baud;
  std::span<const LoadRange> loadRanges;
  // No working program: it may run on the in-process simulated board only.
  bool standIn = false;
};

namespace monitor_images {
extern const MonitorImageInfo kKind9;
extern const MonitorImageInfo kKind10;
extern const MonitorImageInfo kKind5;
extern const MonitorImageInfo kKind1;
extern const MonitorImageInfo kKind8;
extern const MonitorImageInfo kDefault;  // kinds 2, 3, 4, 6 and 7
}  // namespace monitor_images

// Every carried image, in the order above.
std::span<const MonitorImageInfo* const> CarriedMonitorImages();
// The carried image of that name, or nullptr.
const MonitorImageInfo* FindMonitorImage(std::string_view name);

}  // namespace vadra
