#include "vadra/app/load_controller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "vadra/app/status_texts.h"
#include "vadra/link/stop.h"

namespace vadra {

std::string commandArgs;

LoadController::LoadController(LoaderView& view, LoadStages stages)
    : view_(view), stages_(std::move(stages)) {
  // A new window: empty name, nothing erased or chosen, every lamp white.
  ClearStageFlags();
  if (stages_.attachView) stages_.attachView(this);
}

LoadController::~LoadController() {
  if (!Shutdown()) {
    // A worker that did not end within the bound is still waited for here:
    // it reads this object until its last step.
    std::list<Worker> left;
    {
      std::lock_guard lk(mu_);
      left.swap(workers_);
    }
    for (Worker& w : left) w.thread.join();
    if (stages_.releaseTarget) stages_.releaseTarget();
  }
  if (stages_.attachView) stages_.attachView(nullptr);
}

// ---- view calls ---------------------------------------------------------

void LoadController::Status(const std::string& text) {
  if (Live()) view_.SetStatus(text);
}
void LoadController::Lamp(int n, bool on) {
  if (Live()) view_.SetLamp(n, on);
}
void LoadController::StartEnabled(bool on) {
  startEnabled_ = on;
  if (Live()) view_.SetStartEnabled(on);
}
void LoadController::Timer1(bool on) {
  timerArmed_ = on;
  if (Live()) view_.SetTimer1Enabled(on);
}
void LoadController::ProgressVisible(bool on) {
  {
    std::lock_guard lk(mu_);
    bar_.visible = on;
  }
  if (Live()) view_.SetProgressVisible(on);
}

// ---- handlers (interface thread) -----------------------------------------

void LoadController::Button1Click() {
  // A press while a stage owns the link (a worker runs, or the tick that starts
  // the load is pending) would put a second stage on the line: ignored.
  if (!Live() || Busy() || !startEnabled_) return;
  startEnabled_ = false;  // a second click queued behind this one is ignored
  ClearStop();
  if (firstStart) {
    StartConnectThread();
    firstStart = false;
    return;
  }
  // A later press: the lamps change at once on this thread; the connect stage
  // itself runs on a worker so the window keeps answering.
  ResetStages();
  linkInUse_ = true;
  if (!StartWorker([this] {
        ConnectStage();
        ++startCount;
        linkInUse_ = false;
      })) {
    Button4Click();
  }
}

void LoadController::Button4Click() {
  if (exiting_.exchange(true)) return;  // OnClose and OnDestroy both come here
  // Every wait of the link checks the request between turns, so a worker ends
  // within a fraction of a second; it is never killed from outside. Nothing is
  // joined here: a worker may be waiting for this thread to paint a change.
  RequestStop();
  timerArmed_ = false;
  view_.SetTimer1Enabled(false);
  view_.CloseProgram();
}

void LoadController::Timer1Timer() {
  if (!Live() || !timerArmed_) return;
  Timer1(false);
  bool autoStart;
  {
    std::lock_guard lk(mu_);
    autoStart = autoStartPending_;
    autoStartPending_ = false;
  }
  if (autoStart) {
    Button1Click();
    return;
  }
  StartLoadThread();
}

void LoadController::Button6Click() {
  // Restart Receiver talks to the monitor: never across a running stage, and
  // on a worker like every other exchange with the target.
  if (!Live() || Busy()) return;
  linkInUse_ = true;
  if (!StartWorker([this] {
        stages_.restartReceiver();
        linkInUse_ = false;
      })) {
    linkInUse_ = false;
  }
}

// ---- stages ------------------------------------------------------------

void LoadController::ClearStageFlags() {
  daemonRunning = false;
  uploadInProgress = false;
  uploadCompleted = false;
  connectionEstablished = false;
  progressShown = 0;
  UpdateLamps();
}

void LoadController::ResetStages() {
  if (progressShown) {
    ProgressVisible(false);
    progressShown = 0;
  }
  connectionEstablished = false;
  daemonRunning = false;
  flashErased = false;
  ClearStageFlags();
  UpdateLamps();
  ++startCount;
}

void LoadController::StartConnectThread() {
  linkInUse_ = true;
  if (!StartWorker([this] {
        ConnectThread();
        linkInUse_ = false;
      })) {
    Button4Click();
  }
}

void LoadController::ConnectThread() {
  Status(status::kInitializing);
  stages_.resetTargetTables();
  stages_.applyTargetProfile();
  ConnectStage();
}

void LoadController::ConnectStage() {
  Status(status::kConnecting);
  StartEnabled(false);
  const auto r = static_cast<int16_t>(stages_.connectTarget());
  if (r == 1) {
    Status(status::kLoadingDemon);
    connectionEstablished = true;
    UpdateLamps();
    SetProgressRange(0, 160);
    const int d = stages_.downloadMonitor();
    if (static_cast<uint32_t>(d) < 2) {
      Status(status::kDemonRunning);
      daemonRunning = true;
      UpdateLamps();
      if (!StopRequested()) Timer1(true);
    } else {
      Status(status::kDownloadAborted);
      Report(LoadOutcome::DownloadFailed, d, StageReason());
    }
  } else if (r == 2) {
    Status(status::kDaemonFound);
    connectionEstablished = true;
    UpdateLamps();
    Report(LoadOutcome::MonitorFound, r);
  } else {
    Status(status::kTimeOut);
    std::string reason;
    if (stages_.portUsable && !stages_.portUsable(reason)) {
      Report(LoadOutcome::PortUnusable, r, reason);
    } else {
      Report(LoadOutcome::NoConnection, r);
    }
  }
}

void LoadController::StartLoadThread() {
  if (RomFileName().empty()) {
    ChooseRomFile();  // fixes the name and comes back here
    return;
  }
  linkInUse_ = true;
  if (!StartWorker([this] { LoadThread(); })) Button4Click();
}

void LoadController::ChooseRomFile() {
  if (progressShown) {
    ProgressVisible(false);
    progressShown = 0;
  }
  Status(status::kBlank);
  {
    std::lock_guard lk(mu_);
    std::snprintf(romFileName_.data(), romFileName_.size(), "%s", romFileChoice_.c_str());
    // The command line's automatic Start press. It must not connect while the
    // load thread uses the link, so it waits for that thread to end and comes
    // through Timer1 a second later (LoadThread arms it).
    if (!commandArgs.empty() && !autoStartDone) {
      autoStartDone = true;
      autoStartPending_ = true;
    }
  }
  romFileSelected = true;
  UpdateLamps();
  StartLoadThread();
}

int LoadController::LoadThread() {
  const int kind = stages_.selectedKind();
  const std::string name = RomFileName();

  // The whole file is checked before anything is erased: a board must not be
  // left blank by a file that cannot be programmed.
  std::string reason;
  bool fileOk = stages_.checkRomFile(name.c_str(), kind, reason);
  if (fileOk && kind == 8 && !stages_.loadFlatImage(name.c_str())) {
    fileOk = false;
    reason = "cannot read " + name + " into the flat image";
  }
  if (!fileOk) {
    Status(status::kRomError);
    UpdateLamps();
    if (kind == 8) stages_.freeFlatImage();
    EndLoad(LoadOutcome::RomFileFaulty, -151, reason, false);
    return 0;
  }

  if (!EraseStage()) {
    if (kind == 8) stages_.freeFlatImage();
    linkInUse_ = false;  // Start stays disabled: only Exit is left
    return 1;
  }
  flashErased = true;
  UpdateLamps();

  const int n = kind == 8 ? stages_.flatBlockCount() : stages_.countRomLines(name.c_str());
  SetProgressRange(0, n);
  Status("Loading " + name);
  const int r = stages_.programRomFile(name.c_str());
  if (r == 0) {
    Status(status::kCompleted);
    uploadInProgress = true;
    uploadCompleted = true;
  } else if (r == 1) {
    Status(status::kDemonNotAvailable);
  } else {
    Status(status::kRomError);
  }
  UpdateLamps();

  // The attempt limit: a target whose programming keeps failing wants a power
  // cycle, which the fatal-error window asks for.
  const bool fatal = r != 0 && ++failedLoads >= kFailedLoadsAllowed;
  if (r == 0) failedLoads = 0;
  if (fatal && Live()) view_.ShowFatalError();
  EndLoad(r == 0 ? LoadOutcome::Done : LoadOutcome::ProgramFailed, r,
          r == 0 ? std::string() : StageReason(), fatal);
  return 0;
}

void LoadController::EndLoad(LoadOutcome outcome, int result, std::string reason, bool fatal) {
  bool autoStart;
  {
    std::lock_guard lk(mu_);
    autoStart = autoStartPending_ && !fatal && !StopRequested();
    if (!autoStart) autoStartPending_ = false;
  }
  // The tick of the automatic press keeps the link reserved until it comes.
  if (autoStart) Timer1(true);
  linkInUse_ = false;
  StartEnabled(true);
  Report(outcome, result, std::move(reason));  // the worker's last view call
}

bool LoadController::EraseStage() {
  Status(status::kErasing);
  SetProgressPosition(0);
  ProgressVisible(false);
  const int r = stages_.eraseFlash();
  bool ok = false;
  if (r == -100) {
    Status(status::kEraseNotAvailable);
  } else if (r == 0) {
    Status(status::kErased);
    flashErased = true;
    ok = true;
  } else {
    Status(status::kEraseNotResponding);
  }
  UpdateLamps();
  if (!ok) Report(LoadOutcome::EraseFailed, r, StageReason());
  return ok;
}

// ---- window operations the image layer uses -------------------------------

void LoadController::UpdateLamps() {
  const bool on[6] = {connectionEstablished, daemonRunning, romFileSelected,
                      flashErased,           uploadInProgress, uploadCompleted};
  for (int i = 0; i < 6; ++i) Lamp(i + 1, on[i]);
  if (on[5]) EnableRestartButton();
}

void LoadController::ToggleActivityLamp() {
  if (activityPhase == 0) {
    Lamp(5, true);
    activityPhase = 1;
  } else {
    Lamp(5, false);
    activityPhase = 0;
  }
}

void LoadController::SetProgressRange(int32_t min, int32_t max) {
  int32_t pos;
  {
    // A progress bar keeps its position inside its range; this one steps by one.
    std::lock_guard lk(mu_);
    bar_.max = max;
    bar_.position = std::min(bar_.position, bar_.max);
    bar_.min = min;
    bar_.position = std::max(bar_.position, bar_.min);
    bar_.visible = true;
    bar_.position = std::clamp(bar_.position + 1, bar_.min, std::max(bar_.min, bar_.max));
    pos = bar_.position;
  }
  if (Live()) {
    view_.SetProgressRange(min, max);
    view_.SetProgressPosition(pos);
    view_.SetProgressVisible(true);
  }
  progressShown = 1;
}

void LoadController::SetProgressPosition(int32_t position) {
  int32_t pos;
  {
    std::lock_guard lk(mu_);
    bar_.position = std::clamp(position, bar_.min, std::max(bar_.min, bar_.max));
    pos = bar_.position;
  }
  if (Live()) view_.SetProgressPosition(pos);
}

int32_t LoadController::ProgressMaximum() const {
  std::lock_guard lk(mu_);
  return bar_.max;
}

void LoadController::EnableRestartButton() {
  if (Live()) view_.SetRestartEnabled(true);
}

bool LoadController::SetRomFileChoice(const std::string& name) {
  if (name.empty() || name.size() >= romFileName_.size()) return false;
  std::lock_guard lk(mu_);
  romFileChoice_ = name;
  return true;
}

std::string LoadController::RomFileName() const {
  std::lock_guard lk(mu_);
  return std::string(romFileName_.data());
}

LoadReport LoadController::LastReport() const {
  std::lock_guard lk(mu_);
  return last_;
}

void LoadController::Report(LoadOutcome outcome, int result, std::string reason) {
  if (StopRequested()) outcome = LoadOutcome::Stopped;
  LoadReport report{outcome, result, std::move(reason)};
  {
    std::lock_guard lk(mu_);
    last_ = report;
  }
  if (Live()) view_.LoadEnded(report);
}

std::string LoadController::StageReason() const {
  return stages_.stageReason ? stages_.stageReason() : std::string();
}

// ---- workers -------------------------------------------------------------

bool LoadController::AllWorkersFinished() const {
  return std::all_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.finished; });
}

bool LoadController::Busy() const { return timerArmed_ || linkInUse_; }

void LoadController::ReapFinished() {
  std::list<Worker> done;
  {
    std::lock_guard lk(mu_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (it->finished) done.splice(done.end(), workers_, it);
      it = next;
    }
  }
  for (Worker& w : done) w.thread.join();  // past their last step: returns at once
}

bool LoadController::StartWorker(std::function<void()> body) {
  ReapFinished();
  std::lock_guard lk(mu_);
  Worker& w = workers_.emplace_back();
  try {
    w.thread = std::thread([this, &w, body = std::move(body)] {
      body();
      {
        std::lock_guard done(mu_);
        w.finished = true;
      }
      ended_.notify_all();
    });
  } catch (const std::system_error&) {
    workers_.pop_back();
    return false;
  }
  return true;
}

bool LoadController::WaitForWorkers(std::chrono::milliseconds bound) {
  std::unique_lock lk(mu_);
  return ended_.wait_for(lk, bound, [this] { return AllWorkersFinished(); });
}

bool LoadController::Shutdown(std::chrono::milliseconds bound) {
  exiting_ = true;
  timerArmed_ = false;
  RequestStop();
  std::list<Worker> done;
  {
    std::unique_lock lk(mu_);
    if (!ended_.wait_for(lk, bound, [this] { return AllWorkersFinished(); })) return false;
    done.swap(workers_);
  }
  for (Worker& w : done) w.thread.join();
  if (stages_.releaseTarget) stages_.releaseTarget();
  return true;
}

}  // namespace vadra
