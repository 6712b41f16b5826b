#pragma once
// stdout shared by every board of a run: whole lines, and on a terminal one
// live progress line per board kept below them and redrawn in place.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace vadra::cli {

class ConsoleOutput {
 public:
  // `live`: stdout is a terminal, so progress lines are redrawn in place.
  ConsoleOutput(bool live, size_t boards);

  bool live() const { return live_; }
  // One whole line above the progress lines.
  void Line(const std::string& text);
  // Board `slot`'s progress line; empty text removes it.
  void Bar(size_t slot, const std::string& text);

 private:
  void EraseBarsLocked();
  void DrawBarsLocked();

  const bool live_;
  std::mutex mu_;
  std::vector<std::string> bars_;
  int drawn_ = 0;  // progress lines now on the screen
};

}  // namespace vadra::cli
