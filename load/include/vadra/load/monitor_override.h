#pragma once
// A board's own monitor instead of the carried stand-in images: read from an
// S-record file (one record per line), checked like a ROM file, and turned
// into the carried form the image walker reads. The text goes into a
// session's choice (LoadChoice::monitorImage).
#include <memory>
#include <string>

namespace vadra {

// Reads `path` and, when it is a clean S-record file whose data all lie in
// the RAM load ranges of `kind`'s monitor image, gives its carried form.
// Otherwise null with a reason
// ("monitor.s19: line 12: checksum mismatch (7A != FF)").
std::shared_ptr<const std::string> LoadMonitorOverride(const char* path, int kind, std::string& reason);

// The environment variable naming a monitor file for the windows.
inline constexpr const char kMonitorEnvVar[] = "VADRA_MONITOR";

// The path $VADRA_MONITOR names, or empty when it is unset or empty.
std::string MonitorOverridePathFromEnv();

}  // namespace vadra
