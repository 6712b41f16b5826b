// vadra-monitor-gen: writes the carried text of a monitor image from its
// layout description, or checks that a committed image file still equals it.
//
//   vadra-monitor-gen [--code BUILD.srec] LAYOUT OUTPUT          write OUTPUT
//   vadra-monitor-gen --check [--code BUILD.srec] LAYOUT IMAGE   exit 1 when IMAGE differs
//
// With --code every data byte comes from a monitor build (the linker's
// S-record output, read by address), which must fill exactly the layout's
// load ranges; without it the stand-in payload fills them.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "code_file.h"
#include "image_text.h"
#include "layout.h"

namespace {

int Usage() {
  std::cerr << "usage: vadra-monitor-gen [--check] [--code BUILD.srec] LAYOUT IMAGE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  std::optional<std::string> codePath;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--check") {
      check = true;
    } else if (arg == "--code") {
      if (++i == argc) return Usage();
      codePath = argv[i];
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) return Usage();
  const std::string& layoutPath = paths[0];
  const std::string& imagePath = paths[1];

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

  std::string text;
  if (codePath) {
    std::ifstream codeIn(*codePath);
    if (!codeIn) {
      std::cerr << *codePath << ": cannot open\n";
      return 2;
    }
    vadra::tools::CodeBytes code;
    if (!vadra::tools::ReadCodeFile(codeIn, code, reason)) {
      std::cerr << *codePath << ": " << reason << "\n";
      return 2;
    }
    if (!vadra::tools::CoversLayout(layout, code, reason)) {
      std::cerr << *codePath << ": does not fit " << layoutPath << ": " << reason << "\n";
      return 2;
    }
    text = vadra::tools::BuildImageText(layout, [&](uint32_t address) { return code.at(address); });
  } else {
    text = vadra::tools::BuildImageText(layout);
  }

  if (check) {
    std::ifstream committed(imagePath, std::ios::binary);
    if (!committed) {
      std::cerr << imagePath << ": cannot open\n";
      return 1;
    }
    const std::string have{std::istreambuf_iterator<char>(committed), {}};
    if (have != text) {
      std::cerr << imagePath << ": differs from what " << layoutPath
                << (codePath ? " and " + *codePath : std::string()) << " give; run the regenerate_monitor_images target\n";
      return 1;
    }
    return 0;
  }
  // Written beside the target and renamed over it, so a failed write leaves
  // the committed file as it was.
  const std::string temporary = imagePath + ".tmp";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out || std::rename(temporary.c_str(), imagePath.c_str()) != 0) {
    std::remove(temporary.c_str());
    std::cerr << imagePath << ": cannot write\n";
    return 2;
  }
  return 0;
}
