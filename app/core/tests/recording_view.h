#pragma once
// A loader view that records every call, for tests. Its timer ticks and
// posted tasks run on the thread that runs `loop`, which plays the window's
// interface thread.
#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vadra/app/interface_loop.h"
#include "vadra/app/load_controller.h"
#include "vadra/app/loader_view.h"
#include "vadra/app/status_texts.h"

namespace vadra::testing {

class RecordingView : public LoaderView {
 public:
  explicit RecordingView(std::chrono::milliseconds timer = std::chrono::milliseconds(1000))
      : timer_(timer) {}

  InterfaceLoop loop;
  LoadController* controller = nullptr;
  // Runs on the calling thread after a status is recorded (e.g. to change
  // board state just before the next stage).
  std::function<void(const std::string&)> onStatus;

  void SetStatus(const std::string& text) override {
    {
      std::lock_guard lk(mu_);
      statuses_.push_back(text);
      events_.push_back("status " + text);
    }
    cv_.notify_all();
    if (onStatus) onStatus(text);
    bool quit;
    {
      std::lock_guard lk(mu_);
      quit = !quitOn_.empty() && text == quitOn_;
    }
    if (quit) loop.Quit();
  }
  void SetLamp(vadra::Lamp lamp, bool on) override {
    std::lock_guard lk(mu_);
    lamps_.at(vadra::LampIndex(lamp)) = on;
    events_.push_back("lamp" + std::to_string(vadra::LampIndex(lamp) + 1) + (on ? " on" : " off"));
  }
  void SetLampFailed(vadra::Lamp lamp, bool failed) override {
    std::lock_guard lk(mu_);
    failed_.at(vadra::LampIndex(lamp)) = failed;
  }
  void SetProgressRange(int32_t min, int32_t max) override {
    std::lock_guard lk(mu_);
    rangeMin_ = min;
    rangeMax_ = max;
    events_.push_back("range " + std::to_string(min) + ".." + std::to_string(max));
  }
  void SetProgressPosition(int32_t position) override {
    std::lock_guard lk(mu_);
    positions_.push_back(position);
  }
  void SetProgressVisible(bool visible) override {
    std::lock_guard lk(mu_);
    barVisible_ = visible;
    events_.push_back(visible ? "bar shown" : "bar hidden");
  }
  void SetStartEnabled(bool enabled) override {
    std::lock_guard lk(mu_);
    startEnabled_ = enabled;
    events_.push_back(enabled ? "start on" : "start off");
  }
  void SetRestartEnabled(bool enabled) override {
    std::lock_guard lk(mu_);
    restartEnabled_ = enabled;
  }
  void SetTickTimerEnabled(bool enabled) override {
    if (enabled) {
      loop.ArmTimer(timer_, [this] { controller->Tick(); });
    } else {
      loop.DisarmTimer();
    }
    std::lock_guard lk(mu_);
    events_.push_back(enabled ? "timer on" : "timer off");
  }
  void ShowFatalError() override {
    std::lock_guard lk(mu_);
    fatalShown_ = true;
  }
  void CloseProgram() override {
    {
      std::lock_guard lk(mu_);
      closed_ = true;
    }
    loop.Quit();
  }
  void LoadEnded(const LoadReport& report) override {
    {
      std::lock_guard lk(mu_);
      reports_.push_back(report);
    }
    cv_.notify_all();
    loop.Quit();
  }

  // Runs the interface loop until the sequence comes to rest (or `limit`).
  bool RunUntilEnded(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const bool ended = loop.Run(limit);
    loop.Reset();
    return ended;
  }
  // Runs the interface loop until `text` is shown (or the sequence ends).
  bool RunUntilStatus(const std::string& text,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    {
      std::lock_guard lk(mu_);
      for (const auto& s : statuses_)
        if (s == text) return true;  // painted before the loop ran
      quitOn_ = text;
    }
    const bool quit = loop.Run(limit);
    loop.Reset();
    std::lock_guard lk(mu_);
    quitOn_.clear();
    return quit;
  }
  // Waits on any thread until `text` has been shown.
  bool WaitForStatus(const std::string& text,
                     std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, limit, [&] {
      for (const auto& s : statuses_)
        if (s == text) return true;
      return false;
    });
  }

  std::vector<std::string> Statuses() const { std::lock_guard lk(mu_); return statuses_; }
  std::vector<std::string> Events() const { std::lock_guard lk(mu_); return events_; }
  std::vector<int32_t> Positions() const { std::lock_guard lk(mu_); return positions_; }
  std::vector<LoadReport> Reports() const { std::lock_guard lk(mu_); return reports_; }
  // The lamps as "GGGWWW" (Shape1..Shape6).
  std::string Lamps() const {
    std::lock_guard lk(mu_);
    std::string s;
    for (bool on : lamps_) s += on ? 'G' : 'W';
    return s;
  }
  // The lamps shown red, as "WRWWWW" ('R' for a failed one).
  std::string FailedLamps() const {
    std::lock_guard lk(mu_);
    std::string s;
    for (bool failed : failed_) s += failed ? 'R' : 'W';
    return s;
  }
  bool StartEnabled() const { std::lock_guard lk(mu_); return startEnabled_; }
  bool RestartEnabled() const { std::lock_guard lk(mu_); return restartEnabled_; }
  bool BarVisible() const { std::lock_guard lk(mu_); return barVisible_; }
  int32_t RangeMax() const { std::lock_guard lk(mu_); return rangeMax_; }
  bool FatalShown() const { std::lock_guard lk(mu_); return fatalShown_; }
  bool Closed() const { std::lock_guard lk(mu_); return closed_; }
  void ClearRecords() {
    std::lock_guard lk(mu_);
    statuses_.clear();
    events_.clear();
    positions_.clear();
    reports_.clear();
  }

 private:
  std::chrono::milliseconds timer_;
  mutable std::mutex mu_;
  std::string quitOn_;
  std::condition_variable cv_;
  std::vector<std::string> statuses_, events_;
  std::vector<int32_t> positions_;
  std::vector<LoadReport> reports_;
  std::array<bool, 6> lamps_{};
  std::array<bool, 6> failed_{};
  int32_t rangeMin_ = 0, rangeMax_ = 100;
  bool startEnabled_ = true, restartEnabled_ = false, barVisible_ = true;
  bool fatalShown_ = false, closed_ = false;
};

// A later Start press after a completed load: the press itself hides the bar
// and turns every lamp but Shape3 white, then the connect stage runs without
// the initializing text and the load reuses the ROM name without the " ".
// `verifies`: the monitor is sent reads (its read command is known).
inline void ExpectSecondLoad(const RecordingView& view, const std::string& rom, bool verifies = true) {
  const auto events = view.Events();
  ASSERT_GE(events.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 7),
            (std::vector<std::string>{"bar hidden", "lamp1 off", "lamp2 off", "lamp3 on",
                                      "lamp4 off", "lamp5 off", "lamp6 off"}));
  namespace st = status;
  std::vector<std::string> statuses{st::kConnecting, st::kLoadingDemon, st::kDemonRunning,
                                    st::kErasing,    st::kErased,       "Loading " + rom};
  if (verifies) statuses.push_back(st::kVerifying);
  statuses.push_back(st::kCompleted);
  EXPECT_EQ(view.Statuses(), statuses);
}

}  // namespace vadra::testing
