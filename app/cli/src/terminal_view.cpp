#include "terminal_view.h"

#include <algorithm>
#include <cinttypes>

namespace vadra::cli {

namespace {

const char* const kLampNames[6] = {"Connection Established", "DAEMON Running",
                                   "ROM File Selected",      "Flash Memory Erased",
                                   "Up Load in Progress",    "Up Load Completed"};

std::string Bytes(uint64_t n) {
  char buf[32];
  if (n < 10'000) {
    std::snprintf(buf, sizeof buf, "%" PRIu64 " B", n);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(n) / 1024.0);
  }
  return buf;
}

}  // namespace

TerminalView::TerminalView(InterfaceLoop& loop, ConsoleOutput& out, Options options,
                           std::function<uint64_t()> bytesSent)
    : loop_(loop), out_(out), options_(std::move(options)), bytesSent_(std::move(bytesSent)) {}

void TerminalView::Line(const std::string& text) {
  if (options_.quiet) return;
  out_.Line(options_.prefix + text);
}

void TerminalView::ClearBarLocked() {
  if (!barDrawn_) return;
  out_.Bar(options_.slot, "");
  barDrawn_ = false;
}

void TerminalView::FlushLampsLocked() {
  if (std::equal(std::begin(lamps_), std::end(lamps_), std::begin(printedLamps_))) return;
  std::string line = "lamps:";
  for (int i = 0; i < 6; ++i) line += lamps_[i] ? " [*]" : " [ ]";
  bool any = false;
  for (int i = 0; i < 6; ++i) {
    if (!lamps_[i]) continue;
    line += any ? ", " : "  ";
    line += kLampNames[i];
    any = true;
  }
  std::copy(std::begin(lamps_), std::end(lamps_), std::begin(printedLamps_));
  ClearBarLocked();
  Line(line);
}

void TerminalView::SetStatus(const std::string& text) {
  std::lock_guard lk(mu_);
  // Lamp changes are printed once, before the next text: the activity lamp
  // blinks once a block and would otherwise fill the screen.
  FlushLampsLocked();
  ClearBarLocked();
  Line(text);
}

void TerminalView::SetLamp(Lamp lamp, bool on) {
  std::lock_guard lk(mu_);
  lamps_[LampIndex(lamp)] = on;
}

void TerminalView::SetProgressRange(int32_t min, int32_t max) {
  std::lock_guard lk(mu_);
  min_ = min;
  max_ = max;
  rangeSetAt_ = Clock::now();
  bytesAtRange_ = bytesSent_ ? bytesSent_() : 0;
  lastPlainTenth_ = -1;
}

void TerminalView::SetProgressPosition(int32_t position) {
  std::lock_guard lk(mu_);
  position_ = position;
  if (visible_) DrawBarLocked();
}

void TerminalView::SetProgressVisible(bool visible) {
  std::lock_guard lk(mu_);
  visible_ = visible;
  if (!visible) ClearBarLocked();
  else DrawBarLocked();
}

void TerminalView::DrawBarLocked() {
  if (options_.quiet) return;
  const int32_t span = std::max(1, max_ - min_);
  const double done = std::clamp(static_cast<double>(position_ - min_) / span, 0.0, 1.0);
  const auto now = Clock::now();
  const double secs = std::chrono::duration<double>(now - rangeSetAt_).count();
  const uint64_t sent = (bytesSent_ ? bytesSent_() : 0) - bytesAtRange_;

  if (!out_.live()) {
    const int tenth = static_cast<int>(done * 10);
    if (tenth == lastPlainTenth_) return;
    lastPlainTenth_ = tenth;
    char buf[96];
    std::snprintf(buf, sizeof buf, "progress %d/%d (%d%%), %s sent", position_, max_,
                  tenth * 10, Bytes(sent).c_str());
    Line(buf);
    return;
  }
  // Redrawn at most 20 times a second.
  if (barDrawn_ && done < 1.0 && now - lastDraw_ < std::chrono::milliseconds(50)) return;
  lastDraw_ = now;
  constexpr int kWidth = 30;
  const int fill = static_cast<int>(done * kWidth);
  std::string bar(static_cast<size_t>(fill), '#');
  bar.resize(kWidth, '.');
  char left[32] = "--:--";
  const double rate = secs > 0.2 ? static_cast<double>(sent) / secs : 0.0;
  if (done > 0.01 && done < 1.0) {
    const int rest = static_cast<int>(secs * (1.0 - done) / done + 0.5);
    std::snprintf(left, sizeof left, "%d:%02d", rest / 60, rest % 60);
  } else if (done >= 1.0) {
    std::snprintf(left, sizeof left, "0:00");
  }
  char line[192];
  std::snprintf(line, sizeof line, "[%s] %3d%%  %d/%d  %s  %s/s  %s left", bar.c_str(),
                static_cast<int>(done * 100), position_, max_, Bytes(sent).c_str(),
                Bytes(static_cast<uint64_t>(rate)).c_str(), left);
  out_.Bar(options_.slot, options_.prefix + line);
  barDrawn_ = true;
}

void TerminalView::SetStartEnabled(bool) {}
void TerminalView::SetRestartEnabled(bool) {}

void TerminalView::SetTickTimerEnabled(bool enabled) {
  if (enabled) {
    loop_.ArmTimer(std::chrono::milliseconds(1000), [this] {
      if (controller_) controller_->Tick();
    });
  } else {
    loop_.DisarmTimer();
  }
}

void TerminalView::ShowFatalError() {}

// On stderr, as the command line's other warnings and errors, also when quiet.
void TerminalView::ShowRomFileWarning(const std::string& text) {
  std::lock_guard lk(mu_);
  ClearBarLocked();
  std::fprintf(stderr, "vadra-cli: %swarning: %s\n", options_.prefix.c_str(), text.c_str());
}

void TerminalView::CloseProgram() { loop_.Quit(); }

void TerminalView::LoadEnded(const LoadReport&) {
  Flush();
  loop_.Quit();
}

void TerminalView::Flush() {
  std::lock_guard lk(mu_);
  ClearBarLocked();
  FlushLampsLocked();
}

}  // namespace vadra::cli
