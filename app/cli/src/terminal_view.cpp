/*
 * Shows a load's progress as lines of text or as a bar redrawn in place. Calls from the controller
 * update state under one mutex; helpers ending in Locked expect it to be held and must not call
 * the public setters, which would lock it again. A new range resets the baselines for bytes and
 * time, position changes then draw, and any text line first clears the bar. Lamp changes are held
 * back until the next status text or the final flush.
 */
#include "terminal_view.h"

#include <algorithm>
#include <cinttypes>

namespace vadra::cli {

namespace {

// Indexed like `lamps_`, so the order must match LampIndex().
const char* const kLampNames[6] = {"Connection Established", "DAEMON Running",
                                   "ROM File Selected",      "Flash Memory Erased",
                                   "Up Load in Progress",    "Up Load Completed"};

// Exact below 10,000 and in units of 1024 from there: 9999 gives "9999 B", 10000 gives "9.8 KB".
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
  // Quiet is decided here, so callers need not ask.
  if (options_.quiet) return;
  out_.Line(options_.prefix + text);
}

void TerminalView::ClearBarLocked() {
  if (!barDrawn_) return;
  out_.Bar(options_.slot, "");
  // Also lets the next draw through at once, since the redraw limit applies while a bar is on
  // screen.
  barDrawn_ = false;
}

void TerminalView::FlushLampsLocked() {
  // Compares with what was last printed, so a lamp that went on and off again in between leaves no
  // line.
  if (std::equal(std::begin(lamps_), std::end(lamps_), std::begin(printedLamps_))) return;
  std::string line = "lamps:";
  // With the first and third lamps on the line reads "lamps: [*] [ ] [*] [ ] [ ] [ ]  Connection
  // Established, ROM File Selected".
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
  // The flush clears the bar only when a lamp changed; this covers the other case.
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
  // The port's count runs on through the whole load, so each range remembers where it began.
  bytesAtRange_ = bytesSent_ ? bytesSent_() : 0;
  // Below the first tenth, so that 0% gets its line too.
  lastPlainTenth_ = -1;
  transferShown_ = false;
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

void TerminalView::SetTransferProgress(const TransferProgress& progress) {
  std::lock_guard lk(mu_);
  // Nothing is drawn here; the new counts show with the next draw of the progress.
  transfer_ = progress;
  transferShown_ = true;
}

std::string TerminalView::BytesTextLocked(uint64_t& bytes, double& seconds) const {
  if (transferShown_) {
    // The target's confirmations: fast mode's compressed stream puts far
    // fewer bytes on the line than it programs.
    bytes = transfer_.done;
    seconds = transfer_.seconds;
    return Bytes(transfer_.done) + " of " + Bytes(transfer_.total);
  }
  // With 5000 bytes sent when the range was set and 17288 now, this gives 12288, shown as "12.0
  // KB".
  bytes = (bytesSent_ ? bytesSent_() : 0) - bytesAtRange_;
  seconds = std::chrono::duration<double>(Clock::now() - rangeSetAt_).count();
  return Bytes(bytes);
}

void TerminalView::DrawPlainLocked(int tenth, const std::string& counts) {
  if (tenth <= lastPlainTenth_) return;
  // A bar that jumps still says every tenth it passed, once and in order,
  // at the position where that tenth begins.
  const int64_t span = std::max<int64_t>(1, int64_t{max_} - min_);
  char buf[128];
  for (int t = lastPlainTenth_ + 1; t < tenth; ++t) {
    // Rounds up to the first position inside the tenth: with a range of 0 to 45, 10% begins at 5,
    // since 4 * 10 / 45 is still 0.
    const int64_t at = min_ + (t * span + 9) / 10;
    std::snprintf(buf, sizeof buf, "progress %" PRId64 "/%d (%d%%)", at, max_, t * 10);
    Line(buf);
  }
  // Only the tenth actually reached carries the counts. A jump from 20% to 50% prints bare lines
  // for 30% and 40% first.
  std::snprintf(buf, sizeof buf, "progress %d/%d (%d%%), %s", position_, max_, tenth * 10, counts.c_str());
  Line(buf);
  lastPlainTenth_ = tenth;
}

void TerminalView::DrawBarLocked() {
  if (options_.quiet || options_.progress == ProgressStyle::kNone) return;
  const bool bar = options_.progress == ProgressStyle::kBar && out_.live();
  // A bar asked for on output that is not live draws nothing; it does not fall back to plain
  // lines.
  if (!bar && options_.progress != ProgressStyle::kPlain) return;
  // Computed in 64 bits so the difference cannot overflow, and at least 1 so an empty range does
  // not divide by zero.
  const int64_t span = std::max<int64_t>(1, int64_t{max_} - min_);
  const int64_t from = std::clamp<int64_t>(int64_t{position_} - min_, 0, span);
  const double done = static_cast<double>(from) / static_cast<double>(span);
  uint64_t bytes = 0;
  double secs = 0;
  const std::string counts = BytesTextLocked(bytes, secs);

  if (!bar) {
    DrawPlainLocked(static_cast<int>(from * 10 / span),
                    counts + (transferShown_ ? " programmed" : " sent"));
    return;
  }
  // Redrawn at most 20 times a second.
  const auto now = Clock::now();
  // A full bar passes the limit, or the last step could be lost.
  if (barDrawn_ && done < 1.0 && now - lastDraw_ < std::chrono::milliseconds(50)) return;
  lastDraw_ = now;
  constexpr int kWidth = 30;
  const int fill = static_cast<int>(done * kWidth);
  std::string filled(static_cast<size_t>(fill), '#');
  filled.resize(kWidth, '.');
  char left[32] = "--:--";
  if (done > 0.01 && done < 1.0) {
    // Assumes the pace so far holds: 30 seconds at 25% leave 30 * 0.75 / 0.25 = 90, shown as
    // "1:30". In the first hundredth the guess would be too rough, so the dashes stay.
    const int rest = static_cast<int>(secs * (1.0 - done) / done + 0.5);
    std::snprintf(left, sizeof left, "%d:%02d", rest / 60, rest % 60);
  } else if (done >= 1.0) {
    std::snprintf(left, sizeof left, "0:00");
  }
  // The rate of the bytes shown, over the time they took; none before
  // there is a time to measure.
  const std::string rate = secs >= 0.2 ? Bytes(static_cast<uint64_t>(static_cast<double>(bytes) / secs)) : "--";
  char line[192];
  // The percentage is cut, not rounded, so 159 of 160 shows 99% and 100% means full.
  std::snprintf(line, sizeof line, "[%s] %3d%%  %d/%d  %s  %s/s  %s left", filled.c_str(),
                static_cast<int>(done * 100), position_, max_, counts.c_str(), rate.c_str(), left);
  out_.Bar(options_.slot, options_.prefix + line);
  barDrawn_ = true;
}

void TerminalView::SetStartEnabled(bool) {}
void TerminalView::SetRestartEnabled(bool) {}

void TerminalView::SetTickTimerEnabled(bool enabled) {
  if (enabled) {
    // The callback holds `this`, so the view must outlive an armed timer.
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
  // Keeps the warning off the bar's line; the next draw brings the bar back.
  ClearBarLocked();
  std::fprintf(stderr, "vadra-cli: %swarning: %s\n", options_.prefix.c_str(), text.c_str());
}

void TerminalView::CloseProgram() { loop_.Quit(); }

void TerminalView::LoadEnded(const LoadReport&) {
  // Before Quit(), so the last lamp change is out when the loop ends.
  Flush();
  loop_.Quit();
}

void TerminalView::Flush() {
  std::lock_guard lk(mu_);
  // Needed on its own, as the lamp flush returns early when nothing changed.
  ClearBarLocked();
  FlushLampsLocked();
}

}  // namespace vadra::cli
