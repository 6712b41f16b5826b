#include "console_output.h"

namespace vadra::cli {

ConsoleOutput::ConsoleOutput(std::FILE* stream, bool live, size_t boards)
    : stream_(stream), live_(live), bars_(boards) {}

void ConsoleOutput::EraseBarsLocked() {
  if (drawn_ == 0) return;
  // Up to the first progress line, then clear to the end of the screen.
  std::fprintf(stream_, "\033[%dA\r\033[J", drawn_);
  drawn_ = 0;
}

void ConsoleOutput::DrawBarsLocked() {
  for (const std::string& bar : bars_) {
    if (bar.empty()) continue;
    std::fputs(bar.c_str(), stream_);
    std::fputc('\n', stream_);
    ++drawn_;
  }
}

void ConsoleOutput::Line(const std::string& text) { Text(text + '\n'); }

void ConsoleOutput::Text(const std::string& text) {
  std::lock_guard lk(mu_);
  EraseBarsLocked();
  std::fputs(text.c_str(), stream_);
  DrawBarsLocked();
  std::fflush(stream_);
}

void ConsoleOutput::Bar(size_t slot, const std::string& text) {
  if (!live_ || slot >= bars_.size()) return;
  std::lock_guard lk(mu_);
  if (bars_[slot] == text) return;
  EraseBarsLocked();
  bars_[slot] = text;
  DrawBarsLocked();
  std::fflush(stream_);
}

}  // namespace vadra::cli
