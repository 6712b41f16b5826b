#pragma once
// The load sequence: connect, monitor download, erase and programming, in
// order, on worker threads, reported through a LoaderView. Toolkit-free; the
// windows and the command line both drive it.
//
// Threads. The controller's operations (Start, Exit, Tick, RestartReceiver)
// run on the interface thread; the windows' handlers (OnStartClicked, ...)
// forward to them. Every stage runs on a worker: the connect stage of every
// Start, the load (check, erase and programming) started by the timer tick,
// and Restart Receiver. At most one worker runs at a time, and a press that
// would start a second one is ignored. The interface thread never waits on a
// worker: Exit asks the workers to stop (the controller's own stop request)
// and returns; Shutdown, called where no view call can be pending (after the
// interface loop has ended, or from another thread), waits for them and
// releases the port.
//
// State. Where the sequence is, is one LoadState; each stage steps it on
// along the table in load_state.h. Start, Restart Receiver and the tick act
// only from the states that allow them, and Busy() and most lamps follow from
// the state.
//
// Sessions. Each Start makes a new LoadPass from the current choice:
// one board, one session. It lives until the next Start or Shutdown, so
// Restart Receiver after a load talks to the board just loaded.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vadra/app/load_stages.h"
#include "vadra/app/load_state.h"
#include "vadra/app/loader_view.h"
#include "vadra/link/stop.h"
#include "vadra/app/load_choice.h"

namespace vadra {

// Consecutive loads that may end in a programming failure before the
// fatal-error window asks the operator to power-cycle the target.
inline constexpr int kFailedLoadsAllowed = 3;

// What the load thread does once the monitor runs. kLoad is the whole
// sequence; the others leave the flash (or the programming) alone.
struct LoadMode {
  enum class Kind : uint8_t {
    kLoad,        // check, erase, program, verify
    kEraseOnly,   // erase, nothing written; no ROM file needed
    kVerifyOnly,  // compare the flash with the ROM file; nothing erased or programmed
    kRead,        // read `length` bytes from `address`; no ROM file needed
    kIdentify,    // the connect alone, then what answered (LoadReport::identity); no download
    kDryRun,      // the ROM file checked after the download, then stop before the erase
  };
  Kind kind = Kind::kLoad;
  uint32_t address = 0;
  uint32_t length = 0;
  // kRead: takes the bytes read, on the worker, before "Read completed ...";
  // false with the reason when they cannot be kept.
  std::function<bool(const std::vector<uint8_t>& bytes, std::string& reason)> keep;
};

// The bound within which Exit lets a worker end.
inline constexpr std::chrono::milliseconds kWorkerStopBound{500};

class LoadController : public LoadView {
 public:
  explicit LoadController(LoaderView& view, LoadChoice choice = {},
                          LoadStages stages = DefaultLoadStages());
  ~LoadController() override;  // Shutdown(), then waits for any worker left
  LoadController(const LoadController&) = delete;
  LoadController& operator=(const LoadController&) = delete;

  // Interface thread only.
  void Start();            // Start: connect, download, then the load
  void Exit();             // Exit, also the window's OnClose and OnDestroy
  void Tick();             // the tick timer's tick: starts the load, or the automatic Start
  // Restart Receiver; false (nothing sent) where it does not act: while a
  // stage runs, or after any end but a completed load or a verify-only run
  // that found the flash holding the file.
  bool RestartReceiver();

  // The choice the next Start makes its session from (port window's OK).
  void SetChoice(LoadChoice choice);
  LoadChoice Choice() const;
  // False with the reason for a choice Start would refuse before any port
  // opens (ValidChoice and the stages' own check), so a front end can say so
  // where the choice is made.
  bool ChoiceUsable(const LoadChoice& choice, std::string& reason) const;
  // What the next Start does after the monitor download (default kLoad).
  void SetMode(LoadMode mode);
  LoadMode Mode() const;

  // The command line's argument text (what follows the program name); only
  // its first character is examined (by the port window). When it is not
  // empty, AutomaticStart presses Start once, for the first load.
  void SetCommandArgs(std::string args);
  // The port window's OK with an argument text: Start, once per controller.
  void AutomaticStart();

  // Any thread: asks the running stage to stop, as Exit does, without
  // closing anything (Ctrl-C reaches every board's controller this way).
  void RequestStop() { stop_.Request(); }

  // Exit's second half: waits up to `bound` for the workers to end, then
  // destroys the session so the port is free. True when every worker ended.
  // Never call it on the interface thread while its loop serves view calls.
  bool Shutdown(std::chrono::milliseconds bound = kWorkerStopBound);

  // Waits up to `bound` for every worker to end, without asking them to stop
  // (e.g. for Restart Receiver before a front end quits). Same thread rule as
  // Shutdown.
  bool WaitForWorkers(std::chrono::milliseconds bound);

  // True while a stage owns the link or the tick that starts the load is due
  // (after Exit: until every worker has ended).
  bool Busy() const;

  // What monitor download and programming reach through the session's view.
  void UpdateLamps();
  void ToggleActivityLamp() override;
  void FlashErased() override;
  void SetProgressRange(int32_t min, int32_t max);
  void SetProgressPosition(int32_t position) override;
  int32_t ProgressMaximum() const override;
  void EnableRestartButton() override;
  // Shown as the status text.
  void ShowNote(const std::string& text) override;

  // The name ChooseRomFile fixes on the first load: "vadra.rom", resolved
  // against the current directory, unless a front end names another file
  // before the first Start. False (nothing changed) for a name that does not
  // fit romFileName's 128 bytes.
  bool SetRomFileChoice(const std::string& name);
  std::string RomFileName() const;
  // Interface thread, while no stage owns the link: the file the next Start
  // checks and loads, also once the first load has fixed the name (the
  // windows' file chooser). False (nothing changed) while Busy() or for a
  // name SetRomFileChoice refuses.
  bool ChangeRomFile(const std::string& name);
  // The file the next Start reads: the fixed name, else the choice.
  std::string RomFileToLoad() const;
  // Interface thread, while no stage owns the link: a front end checked the
  // file the next Start reads (the same check the Start makes), and the
  // ROM File Selected lamp shows whether it passed. Start checks it again.
  void SetRomFileChecked(bool passed);
  // Interface thread, while no stage owns the link: what the last load left
  // shown is of another file or board (the windows' new ROM file or port).
  // The red lamp of its failed stage goes back to what the stage shows, and
  // the bar it moved is hidden, as the next Start would do.
  void ForgetLastLoad();
  // The lamp shown red, if any (any thread).
  std::optional<Lamp> FailedLamp() const;
  // The last outcome reported through LoaderView::LoadEnded.
  LoadReport LastReport() const;
  // After RequestStop or Exit, on a thread that serves no view calls: waits
  // up to `bound` for the stopped stage's worker, then its report, or, where
  // the stop came between stages and nothing reported, what the session
  // left on the board. A worker still running is not read: its report says
  // the flash state is unknown.
  LoadReport StoppedReport(std::chrono::milliseconds bound = 4 * kWorkerStopBound);

  // Where the sequence is (any thread).
  LoadState State() const { return state_.load(); }
  // Presses counted: a later press counts twice, once as it resets the
  // lamps and once after its connect stage.
  int StartCount() const { return startCount_.load(); }
  // The automatic press (AutomaticStart) has been used up.
  bool AutomaticStartUsed() const;
  // The bar was shown since a press or the ROM name's choice last hid it.
  bool ProgressShown() const;
  // The Up Load in Progress lamp as its last blink left it.
  bool ActivityLampLit() const { return activityLit_.load(); }

 private:
  // One worker thread. `finished` (guarded by mu_) is set after its last
  // view call, so joining a finished worker never waits on a painting.
  struct Worker {
    std::thread thread;
    bool finished = false;
  };
  struct ProgressModel {
    int32_t min = 0, max = 100, position = 0;
    bool visible = true;
    bool shown = false;  // shown since a press or the ROM name's choice last hid it
  };
  // Takes the step to `to` from the state the sequence is in. A step the
  // table (StepAllowed) does not allow is a fault of this class: it asserts,
  // and the state stays. After Exit every step is refused quietly, and the
  // worker winds down unseen. False when the step was not taken.
  bool Enter(LoadState to);
  void ResetStages();
  void HideShownProgress();
  void StartConnectThread();
  // The connect stages return the state the stage ends in: a resting state,
  // or kMonitorRunning, already entered, from which the tick carries on.
  LoadState ConnectThread();
  LoadState ConnectStage();
  // The connect worker's last step: rests where its stage ended.
  void EndConnect(LoadState reached);
  void StartLoadThread();
  void ChooseRomFile();
  // Reads and checks the ROM file for the choice's kind; false (reported)
  // when it cannot be programmed.
  bool PreflightRomFile(const LoadChoice& choice);
  // Programming's byte counts for the view (worker, while programming runs).
  void ShowTransfer(uint64_t expectedTotal);
  int LoadThread();
  // The ROM file to program, read and checked for this pass; null once a
  // faulty file has ended the load.
  const RomCheck* CheckedRomFile(LoadPass& session, const std::string& name);
  // How programming (and verify, and the repairs it asks for) ended.
  struct PassEnd {
    LoadOutcome outcome = LoadOutcome::Done;
    int result = 0;
    std::string reason;
    bool monitorNotRunning = false;  // programming found no monitor to speak to
  };
  // Programs the file and proves it; nullopt when an erase for a repair failed.
  std::optional<PassEnd> ProgramAndVerify(LoadPass& session, const RomCheck& rom, const std::string& name);
  bool EraseStage(LoadPass& session);
  // The load thread's other modes (LoadMode), after the monitor download.
  void EraseOnlyThread(LoadPass& session);
  void VerifyOnlyThread(LoadPass& session, const RomCheck& rom);
  void ReadThread(LoadPass& session, const LoadMode& mode);

  bool StartWorker(std::function<void()> body);
  void ReapFinished();
  bool AllWorkersFinished() const;  // mu_ held
  LoadReport MakeReport(LoadOutcome outcome, int result, std::string reason) const;
  void Deliver(const LoadReport& report);
  void Report(LoadOutcome outcome, int result, std::string reason = {});
  // The worker no longer touches the link: the sequence rests in `rest`.
  void ReleaseLink(LoadState rest);
  // The load thread's last steps: the rest, Start, the outcome.
  void EndLoad(LoadState rest, LoadOutcome outcome, int result, std::string reason);

  // View calls, dropped once Exit has run.
  bool Live() const { return State() != LoadState::kExiting; }
  void Status(const std::string& text);
  void ShowLamp(Lamp lamp, bool on);
  // The lamps of `state` (with the file's and the flash's own lamps): a
  // stage paints those of the state it is about to rest in.
  void ShowLamps(LoadState state);
  // `lamp` shows red, and the one shown red before goes back.
  void ShowFailedLamp(Lamp lamp);
  void HideFailedLamp();
  void StartEnabled(bool on);
  // Tells the view that Busy() may have changed.
  void BusyChanged();
  void ArmTick(bool on);
  void ProgressVisible(bool on);

  LoaderView& view_;
  LoadStages stages_;
  StopRequest stop_;
  // The session of the last Start: made by its connect worker, used by the
  // workers after it, destroyed by the next Start or Shutdown. Workers never
  // overlap, so it needs no lock of its own.
  std::unique_ptr<LoadPass> session_;
  // The choice the current pass was made from (its ROM input and flash range).
  LoadChoice passChoice_;
  // The ROM file as the last Start read and checked it; what is programmed.
  std::shared_ptr<const RomCheck> rom_;
  // The programming pass under way (kProgramming): set and read by the load
  // worker only (SetProgressPosition reaches the controller on the worker
  // that programs).
  uint64_t passStartBytes_ = 0;
  uint64_t passExpectedBytes_ = 0;
  std::chrono::steady_clock::time_point passStarted_{};
  // Of the session's resends, those of its read-backs (LoadReport::lineFaults
  // leaves them out); set by the load worker only.
  uint32_t readBackResends_ = 0;

  mutable std::mutex mu_;  // guards the fields below; never held across a view call
  std::condition_variable ended_;
  std::array<char, 128> romFileName_{};
  std::string romFileChoice_ = "vadra.rom";
  LoadChoice choice_;
  LoadMode mode_;
  std::string commandArgs_;
  bool automaticStartUsed_ = false;
  StageTimes times_;
  ProgressModel bar_;
  LoadReport last_;
  bool reported_ = false;  // last_ is this Start's own

  std::list<Worker> workers_;  // started, not yet joined

  std::atomic<LoadState> state_{LoadState::kIdle};
  // The resting state Restart Receiver was pressed in, and returns to.
  std::atomic<LoadState> restartedFrom_{LoadState::kIdle};
  // What the lamps show beside the state: ROM File Selected (the file the
  // next Start reads passed its check, or its name was fixed) and Flash
  // Memory Erased (the board confirmed it since the last press).
  std::atomic<bool> romFileSelected_{false};
  std::atomic<bool> flashErased_{false};
  std::atomic<bool> activityLit_{false};
  // The lamp shown red since the last load failed (a Lamp's value; 0: none).
  std::atomic<int> failedLamp_{0};
  // The last Start was a verify-only run that found the flash holding the
  // file: Restart Receiver may jump into it.
  std::atomic<bool> flashMatched_{false};
  std::atomic<int16_t> startCount_{0};
  // Loads in a row that ended in a programming failure (reset by a Done).
  std::atomic<int> failedLoads_{0};
};

}  // namespace vadra
