/*
 * Keeps the progress lines below the printed lines: under one mutex, a print erases the bars drawn
 * last time, adds or changes its text, then draws the bars again and flushes.
 */
#include "console_output.h"

#include <cstdio>

namespace vadra::cli {

ConsoleOutput::ConsoleOutput(bool live, size_t boards) : live_(live), bars_(boards) {}

void ConsoleOutput::EraseBarsLocked() {
  if (drawn_ == 0) return;
  // Up to the first progress line, then clear to the end of the screen.
  std::printf("\033[%dA\r\033[J", drawn_);
  drawn_ = 0;
}

void ConsoleOutput::DrawBarsLocked() {
  for (const std::string& bar : bars_) {
    if (bar.empty()) continue;
    std::fputs(bar.c_str(), stdout);
    std::fputc('\n', stdout);
    ++drawn_;
  }
}

void ConsoleOutput::Line(const std::string& text) {
  std::lock_guard lk(mu_);
  EraseBarsLocked();
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  DrawBarsLocked();
  std::fflush(stdout);
}

void ConsoleOutput::Bar(size_t slot, const std::string& text) {
  // Off a terminal the bars stay empty and drawn_ stays 0, so Line() emits no escape sequences.
  if (!live_ || slot >= bars_.size()) return;
  std::lock_guard lk(mu_);
  if (bars_[slot] == text) return;
  EraseBarsLocked();
  bars_[slot] = text;
  DrawBarsLocked();
  std::fflush(stdout);
}

}  // namespace vadra::cli
