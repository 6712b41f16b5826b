#pragma once
// The loader window on a terminal: each status text on its own line, the
// lamps as they change, and the progress bar: redrawn in place on a terminal
// (position, bytes, rate, time left), or a plain line at each tenth, or not
// at all. The bytes are those sent on the line, and while the ROM file is
// programmed those the target confirmed. With several boards each line
// starts with the board's port.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "console_output.h"
#include "progress_style.h"
#include "vadra/app/interface_loop.h"
#include "vadra/app/load_controller.h"
#include "vadra/app/loader_view.h"

namespace vadra::cli {

class TerminalView : public LoaderView {
 public:
  struct Options {
    bool quiet = false;
    std::string prefix;  // before every line ("[/dev/ttyUSB0] "); empty for one board
    size_t slot = 0;     // the board's progress line in `out`
    ProgressStyle progress = ProgressStyle::kPlain;  // kBar draws only where `out` is live
  };
  // `bytesSent` reads the count of bytes written to the port so far.
  TerminalView(InterfaceLoop& loop, ConsoleOutput& out, Options options,
               std::function<uint64_t()> bytesSent);

  void Attach(LoadController* controller) { controller_ = controller; }

  void SetStatus(const std::string& text) override;
  void SetLamp(Lamp lamp, bool on) override;
  void SetProgressRange(int32_t min, int32_t max) override;
  void SetProgressPosition(int32_t position) override;
  void SetProgressVisible(bool visible) override;
  void SetTransferProgress(const TransferProgress& progress) override;
  void SetStartEnabled(bool enabled) override;
  void SetRestartEnabled(bool enabled) override;
  void SetTickTimerEnabled(bool enabled) override;
  void ShowFatalError() override;
  void ShowRomFileWarning(const std::string& text) override;
  void CloseProgram() override;
  void LoadEnded(const LoadReport& report) override;

  // Prints whatever is pending (the last lamp change) and ends a live bar.
  void Flush();

 private:
  using Clock = std::chrono::steady_clock;
  void FlushLampsLocked();
  void ClearBarLocked();
  void DrawBarLocked();
  void DrawPlainLocked(int tenth, const std::string& counts);
  // What the bar counts: the data bytes programmed, or the bytes sent on
  // the line since the range was set, with the seconds they took.
  std::string BytesTextLocked(uint64_t& bytes, double& seconds) const;
  void Line(const std::string& text);

  InterfaceLoop& loop_;
  ConsoleOutput& out_;
  Options options_;
  std::function<uint64_t()> bytesSent_;
  LoadController* controller_ = nullptr;

  std::mutex mu_;
  bool lamps_[6] = {};
  bool printedLamps_[6] = {};
  int32_t min_ = 0, max_ = 100, position_ = 0;
  bool visible_ = false;
  bool barDrawn_ = false;
  int lastPlainTenth_ = -1;  // the last tenth a plain line was printed for
  bool transferShown_ = false;  // programming's counts came since the range was set
  TransferProgress transfer_;
  Clock::time_point rangeSetAt_{};
  uint64_t bytesAtRange_ = 0;
  Clock::time_point lastDraw_{};
};

}  // namespace vadra::cli
