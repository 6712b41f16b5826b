#include "monitor_file.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vadra::monitor_test {

std::string BuildDir() { return VADRA_MONITOR_DIR; }

std::map<uint32_t, uint8_t> ReadBuild(const std::string& build) {
  std::map<uint32_t, uint8_t> bytes;
  const std::string path = BuildDir() + "/" + build + ".srec";
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 4 || line[0] != 'S') {
      ADD_FAILURE() << path << " line " << number << ": not a record";
      return bytes;
    }
    auto hex = [&](size_t at) { return uint8_t(std::stoul(line.substr(at, 2), nullptr, 16)); };
    const unsigned count = hex(2);
    if (line.size() != 4 + 2 * count) {
      ADD_FAILURE() << path << " line " << number << ": length";
      return bytes;
    }
    unsigned sum = 0;
    for (unsigned k = 0; k < count; ++k) sum += hex(2 + 2 * k);
    if (uint8_t(~sum) != hex(2 + 2 * count)) {
      ADD_FAILURE() << path << " line " << number << ": checksum";
      return bytes;
    }
    if (line[1] != '3') continue;
    const uint32_t address = uint32_t(hex(4)) << 24 | hex(6) << 16 | hex(8) << 8 | hex(10);
    for (unsigned k = 0; k + 5 < count; ++k) bytes[address + k] = hex(12 + 2 * k);
  }
  return bytes;
}

}  // namespace vadra::monitor_test
