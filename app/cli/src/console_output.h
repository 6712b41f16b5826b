#pragma once
// The run's lines, shared by every board: whole lines, and on a terminal one
// live progress line per board kept below them and redrawn in place. They go
// to stdout, or to stderr when stdout carries the JSON document.
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace vadra::cli {

class ConsoleOutput {
 public:
  // `live`: progress lines are redrawn in place with cursor movements; else
  // Bar draws nothing and no escape sequence is ever written.
  ConsoleOutput(std::FILE* stream, bool live, size_t boards);

  bool live() const { return live_; }
  // One whole line above the progress lines.
  void Line(const std::string& text);
  // Text as it is (a table of several lines, each ending in a newline).
  void Text(const std::string& text);
  // Board `slot`'s progress line; empty text removes it.
  void Bar(size_t slot, const std::string& text);

 private:
  void EraseBarsLocked();
  void DrawBarsLocked();

  std::FILE* const stream_;
  const bool live_;
  std::mutex mu_;
  std::vector<std::string> bars_;
  int drawn_ = 0;  // progress lines now on the screen
};

}  // namespace vadra::cli
