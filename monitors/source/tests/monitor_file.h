#pragma once
// A monitor build's S-record output read into address -> byte, for the tests.
#include <cstdint>
#include <map>
#include <string>

namespace vadra::monitor_test {

// Reads <dir>/<build>.srec (S0, S3 and S7 records, one per line). Fails the
// calling test on a malformed line; returns what was read so far then.
std::map<uint32_t, uint8_t> ReadBuild(const std::string& build);

// Where the builds are, from the build system.
std::string BuildDir();

}  // namespace vadra::monitor_test
