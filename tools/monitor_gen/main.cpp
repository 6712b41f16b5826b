// vadra-monitor-gen: writes the carried text of a monitor image from its
// layout description, or checks that a committed image file still equals it.
//
//   vadra-monitor-gen LAYOUT OUTPUT          write OUTPUT
//   vadra-monitor-gen --check LAYOUT IMAGE   exit 1 when IMAGE differs
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "image_text.h"
#include "layout.h"

int main(int argc, char** argv) {
  const bool check = argc == 4 && std::string(argv[1]) == "--check";
  if (argc != 3 && !check) {
    std::cerr << "usage: vadra-monitor-gen [--check] LAYOUT IMAGE\n";
    return 2;
  }
  const std::string layoutPath = argv[check ? 2 : 1];
  const std::string imagePath = argv[check ? 3 : 2];

  std::ifstream in(layoutPath);
  if (!in) {
    std::cerr << layoutPath << ": cannot open\n";
    return 2;
  }
  vadra::tools::MonitorLayout layout;
  std::string reason;
  if (!vadra::tools::ParseLayout(in, layout, reason)) {
    std::cerr << layoutPath << ": " << reason << "\n";
    return 2;
  }
  const std::string text = vadra::tools::BuildImageText(layout);

  if (check) {
    std::ifstream committed(imagePath, std::ios::binary);
    if (!committed) {
      std::cerr << imagePath << ": cannot open\n";
      return 1;
    }
    const std::string have{std::istreambuf_iterator<char>(committed), {}};
    if (have != text) {
      std::cerr << imagePath << ": differs from what " << layoutPath
                << " gives; run the regenerate_monitor_images target\n";
      return 1;
    }
    return 0;
  }
  std::ofstream out(imagePath, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << imagePath << ": cannot write\n";
    return 2;
  }
  return 0;
}
