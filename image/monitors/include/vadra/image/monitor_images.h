#pragma once
// The monitor images the loader carries: one S-record text per family of
// target kinds, NUL-terminated, records back to back with no line breaks.
#include <cstdint>
#include <string>

namespace vadra {

// The image text for a target kind (kinds 2, 3, 4, 6, 7 and any unknown value
// share the default image). Returns the override when one is set.
const char* MonitorImageText(int kind);

// Replaces the carried images with a board's own monitor (an S-record text
// with or without line breaks is accepted by the caller that loads it; the
// text given here must already be in the carried form). Empty restores them.
void SetMonitorImageOverride(std::string text);

}  // namespace vadra
