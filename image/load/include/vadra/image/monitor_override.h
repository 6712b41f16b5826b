#pragma once
// A board's own monitor instead of the carried stand-in images: read from an
// S-record file (one record per line), checked like a ROM file, and turned
// into the carried form the image walker reads.
#include <string>

namespace vadra {

// Reads `path` and, when it is a clean S-record file whose data all lie in
// the RAM load ranges of `kind`'s monitor image, installs it with
// SetMonitorImageOverride. Otherwise false with a reason
// ("monitor.s19: line 12: checksum mismatch (7A != FF)").
bool LoadMonitorOverride(const char* path, int kind, std::string& reason);

// The environment variable naming a monitor file for the windows.
inline constexpr const char kMonitorEnvVar[] = "VADRA_MONITOR";

// LoadMonitorOverride on $VADRA_MONITOR when it is set and not empty. True
// when it is unset or loaded; false with the reason when it fails.
bool LoadMonitorOverrideFromEnv(int kind, std::string& reason);

}  // namespace vadra
