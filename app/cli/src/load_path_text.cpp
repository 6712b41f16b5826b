#include "load_path_text.h"

#include <cstdio>

namespace vadra::cli {

std::vector<std::string> LoadPathLines(const LoadReport& report) {
  std::vector<std::string> lines;
  if (!report.firstStageNote.empty()) lines.push_back(report.firstStageNote);
  if (report.erase == "sectors") {
    std::string at;
    for (uint32_t first : report.sectorsErased) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%06X", static_cast<unsigned>(first));
      at += (at.empty() ? "" : ", ") + std::string(hex);
    }
    const size_t n = report.sectorsErased.size();
    const std::string held = report.sectorsTouched == 0 ? std::string()
                             : std::to_string(report.sectorsHeld) + " of " + std::to_string(report.sectorsTouched) +
                                   " sectors already held the file; ";
    lines.push_back("fast stage: " + held + std::to_string(n) + (n == 1 ? " sector" : " sectors") + " erased" +
                    (at.empty() ? "" : " (at " + at + ")") + "; the rest of the flash keeps what it held");
  }
  if (!report.fastStageNotTaken.empty()) {
    lines.push_back("fast stage not used: " + report.fastStageNotTaken + "; programmed with the protocol's frames");
  }
  return lines;
}

}  // namespace vadra::cli
