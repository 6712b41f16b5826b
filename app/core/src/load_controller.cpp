#include "vadra/app/load_controller.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "vadra/app/board_identity.h"
#include "vadra/app/result_numbers.h"
#include "vadra/app/status_texts.h"
#include "vadra/rom/flat_image.h"
#include "vadra/kinds/target_kinds.h"

namespace vadra {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

VerifyShown VerifyShownOf(const FlashState& flash) {
  if (flash.kind == FlashState::Kind::kDiffers || flash.kind == FlashState::Kind::kFoundDiffering) {
    return VerifyShown::kDiffers;
  }
  if (flash.kind != FlashState::Kind::kWritten) return VerifyShown::kNotRun;
  switch (flash.proof) {
    case FlashState::Proof::kVerified:
    case FlashState::Proof::kVerifiedInFile: return VerifyShown::kVerified;
    case FlashState::Proof::kNotVerifiable: return VerifyShown::kNotVerifiable;
    case FlashState::Proof::kUnanswered: return VerifyShown::kUnanswered;
    case FlashState::Proof::kReadUnknown: return VerifyShown::kReadUnknown;
    case FlashState::Proof::kForeignReads: return VerifyShown::kForeignReads;
    case FlashState::Proof::kStopped: return VerifyShown::kNotRun;
    case FlashState::Proof::kNone: break;
  }
  return VerifyShown::kNotRun;
}

// The read-back, its frames sent again counted apart in `readBackResends`:
// a monitor that reads nothing is silent to every read, on a clean line too.
VerifyResult CountedReadBack(const LoadStages& stages, LoadPass& session, const RomImage& image,
                             uint32_t& readBackResends) {
  const uint32_t before = session.resends;
  VerifyResult v = stages.verifyFlash(session, image);
  readBackResends += session.resends - before;
  return v;
}

std::string Frames(uint32_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

std::string CompletedUnprovenStatus(uint32_t lineFaults) {
  char text[sizeof status::kCompletedUnprovenFormat + 32];
  std::snprintf(text, sizeof text, status::kCompletedUnprovenFormat, Frames(lineFaults).c_str());
  return text;
}

// The pass's way on the board in the report's words.
void ShowPath(const LoadPass& session, LoadReport& report) {
  const LoadPath& path = session.path;
  switch (path.found) {
    case LoadPath::Found::kBootFirmware: report.found = "boot-firmware"; break;
    case LoadPath::Found::kMonitorRunning: report.found = "monitor"; break;
    case LoadPath::Found::kOurMonitorRunning: report.found = "monitor-running"; break;
    case LoadPath::Found::kNothing: break;
  }
  switch (path.erase) {
    case LoadPath::Erase::kChip: report.erase = "chip"; break;
    case LoadPath::Erase::kSectors: report.erase = "sectors"; break;
    case LoadPath::Erase::kNone: break;
  }
  switch (path.programming) {
    case LoadPath::Programming::kProtocol: report.programming = "protocol"; break;
    case LoadPath::Programming::kFastStage: report.programming = "fast-stage"; break;
    case LoadPath::Programming::kNone: break;
  }
  report.ourMonitor = session.board.OurMonitor();
  report.fastStageNotTaken = path.fastStageNotTaken;
  report.firstStageNote = path.firstStageNote;
  report.sectorsErased = path.sectorsErased;
  report.sectorsTouched = path.sectorsTouched;
  report.sectorsHeld = path.sectorsHeld;
}

}  // namespace

LoadController::LoadController(LoaderView& view, LoadChoice choice, LoadStages stages)
    : view_(view), stages_(std::move(stages)), choice_(std::move(choice)) {
  // A new window: empty name, nothing erased or chosen, every lamp white.
  UpdateLamps();
}

bool LoadController::Enter(LoadState to) {
  LoadState from = State();
  do {
    if (from == LoadState::kExiting) return false;
    if (!StepAllowed(from, to)) {
      assert(!"a step the load sequence does not allow");
      return false;
    }
  } while (!state_.compare_exchange_weak(from, to));
  return true;
}

bool LoadController::ChoiceUsable(const LoadChoice& choice, std::string& reason) const {
  return ValidChoice(choice, reason) && (!stages_.checkChoice || stages_.checkChoice(choice, reason));
}

void LoadController::SetChoice(LoadChoice choice) {
  std::lock_guard lk(mu_);
  choice_ = std::move(choice);
}

LoadChoice LoadController::Choice() const {
  std::lock_guard lk(mu_);
  return choice_;
}

void LoadController::SetMode(LoadMode mode) {
  std::lock_guard lk(mu_);
  mode_ = std::move(mode);
}

LoadMode LoadController::Mode() const {
  std::lock_guard lk(mu_);
  return mode_;
}

void LoadController::SetCommandArgs(std::string args) {
  std::lock_guard lk(mu_);
  commandArgs_ = std::move(args);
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
    session_.reset();
  }
}

// ---- view calls ---------------------------------------------------------

void LoadController::Status(const std::string& text) {
  if (Live()) view_.SetStatus(text);
}
void LoadController::ShowLamp(Lamp lamp, bool on) {
  if (Live()) view_.SetLamp(lamp, on);
}
void LoadController::StartEnabled(bool on) {
  if (Live()) view_.SetStartEnabled(on);
}
void LoadController::BusyChanged() {
  if (Live()) view_.BusyChanged();
}
void LoadController::ArmTick(bool on) {
  if (Live()) view_.SetTickTimerEnabled(on);
}
void LoadController::ProgressVisible(bool on) {
  {
    std::lock_guard lk(mu_);
    bar_.visible = on;
  }
  if (Live()) view_.SetProgressVisible(on);
}

// ---- handlers (interface thread) -----------------------------------------

void LoadController::Start() {
  // A press while a stage owns the link (a worker runs, or the tick that starts
  // the load is pending) would put a second stage on the line, and one after
  // a stage that left only Exit would start over a board in doubt: ignored.
  // So is a second click queued behind this one.
  const LoadState from = State();
  if (!StartAllowed(from) || !Enter(LoadState::kConnecting)) return;
  stop_.Clear();
  HideFailedLamp();  // the last load's failure no longer holds
  flashMatched_ = false;
  if (from == LoadState::kIdle) {
    StartConnectThread();
    return;
  }
  // A later press: the lamps change at once on this thread; the connect stage
  // itself runs on a worker so the window keeps answering.
  ResetStages();
  BusyChanged();
  if (!StartWorker([this] {
        const LoadState reached = ConnectStage();
        ++startCount_;
        EndConnect(reached);
      })) {
    Exit();
  }
}

void LoadController::AutomaticStart() {
  // The command line's shortcut stands for the operator's first Start; a
  // later load is always asked for.
  {
    std::lock_guard lk(mu_);
    if (commandArgs_.empty() || automaticStartUsed_) return;
    automaticStartUsed_ = true;
  }
  Start();
}

bool LoadController::AutomaticStartUsed() const {
  std::lock_guard lk(mu_);
  return automaticStartUsed_;
}

void LoadController::Exit() {
  // OnClose and OnDestroy both come here; the table lets every state exit.
  if (state_.exchange(LoadState::kExiting) == LoadState::kExiting) return;
  // Every wait of the link checks the request between turns, so a worker ends
  // within a fraction of a second; it is never killed from outside. Nothing is
  // joined here: a worker may be waiting for this thread to paint a change.
  stop_.Request();
  view_.SetTickTimerEnabled(false);
  view_.CloseProgram();
}

void LoadController::Tick() {
  if (State() != LoadState::kMonitorRunning || !Enter(LoadState::kLoadStarting)) return;
  ArmTick(false);
  StartLoadThread();
}

bool LoadController::RestartReceiver() {
  // Restart Receiver talks to the monitor: never across a running stage, and
  // on a worker like every other exchange with the target. It jumps into the
  // flash, so only after a load that left the whole file there, or a check
  // that found it there (the command line's verify-only run).
  const LoadState from = State();
  const bool matched = from == LoadState::kModeCompleted && flashMatched_;
  if (!RestartAllowed(from) && !matched) return false;
  restartedFrom_ = from;
  if (!Enter(LoadState::kRestarting)) return false;
  BusyChanged();
  if (!StartWorker([this, from] {
        if (session_) stages_.restartReceiver(*session_);
        ReleaseLink(from);
      })) {
    ReleaseLink(from);
    return false;
  }
  return true;
}

// ---- stages ------------------------------------------------------------

void LoadController::ResetStages() {
  HideShownProgress();
  flashErased_ = false;
  // Painted twice, as cleared and as reset: a view that records its calls
  // sees both.
  UpdateLamps();
  UpdateLamps();
  ++startCount_;
}

void LoadController::HideShownProgress() {
  bool shown;
  {
    std::lock_guard lk(mu_);
    shown = std::exchange(bar_.shown, false);
  }
  if (shown) ProgressVisible(false);
}

void LoadController::StartConnectThread() {
  BusyChanged();
  if (!StartWorker([this] { EndConnect(ConnectThread()); })) Exit();
}

LoadState LoadController::ConnectThread() {
  // The session made by ConnectStage resets and fills its target tables.
  Status(status::kInitializing);
  return ConnectStage();
}

void LoadController::EndConnect(LoadState reached) {
  if (reached == LoadState::kMonitorRunning) {
    BusyChanged();  // the armed tick carries the sequence on
    return;
  }
  ReleaseLink(reached);
}

void LoadController::ReleaseLink(LoadState rest) {
  Enter(rest);
  BusyChanged();
}

LoadState LoadController::ConnectStage() {
  Status(status::kConnecting);
  StartEnabled(false);
  // One board, one session: nothing found on the line before carries over.
  session_.reset();
  rom_.reset();
  times_ = {};
  readBackResends_ = 0;
  {
    std::lock_guard lk(mu_);
    reported_ = false;
  }
  LoadChoice choice = Choice();
  const LoadMode::Kind mode = Mode().kind;
  // A check of the flash must leave it as it found it.
  if (mode == LoadMode::Kind::kVerifyOnly) choice.repair = false;
  std::string refused;
  // Identify downloads no monitor: a stand-in image cannot come to run.
  const bool checked = mode == LoadMode::Kind::kIdentify || !stages_.checkChoice || stages_.checkChoice(choice, refused);
  if (!ValidChoice(choice, refused) || !checked) {
    // Nothing can be loaded with this choice; the board is not spoken to.
    Status(refused);
    StartEnabled(true);
    Report(LoadOutcome::ChoiceRefused, ConnectNumber(Fail(ProtocolError::kNoAnswer)), refused);
    return LoadState::kRefused;
  }
  const bool needsRom =
      mode == LoadMode::Kind::kLoad || mode == LoadMode::Kind::kVerifyOnly || mode == LoadMode::Kind::kDryRun;
  if (needsRom && !PreflightRomFile(choice)) return LoadState::kRefused;
  passChoice_ = choice;
  session_ = std::make_unique<LoadPass>(LinkSettingsOf(choice), stop_, LoadOptionsOf(choice), this);
  LoadPass& session = *session_;
  // Known before the connect: a load's connect may find our monitor left
  // running and go on through it (ConnectForLoad).
  session.programmingFollows = mode == LoadMode::Kind::kLoad;

  auto started = Clock::now();
  const ConnectResult r = stages_.connectTarget(session);
  times_.connect = SecondsSince(started);
  if (r.ok()) {
    session.path.found = r == Found::kBootFirmware       ? LoadPath::Found::kBootFirmware
                         : r == Found::kOurMonitorRunning ? LoadPath::Found::kOurMonitorRunning
                                                          : LoadPath::Found::kMonitorRunning;
  }
  // Identify: what answered is the whole job, nothing is downloaded or
  // changed. A monitor a load left running does not answer the wake-up; it
  // is looked for as the connect looks for one.
  if (mode == LoadMode::Kind::kIdentify &&
      (r.ok() || (r == ProtocolError::kNoAnswer && FindRunningMonitor(session.board)))) {
    BoardIdentity identity = IdentifyBoard(session.board);
    const int number = ConnectNumber(r.ok() ? r : ConnectResult{Found::kMonitorRunning});
    LoadReport report = MakeReport(LoadOutcome::Done, number, {});
    report.identity = std::move(identity);
    StartEnabled(true);
    Deliver(report);
    return LoadState::kModeCompleted;
  }
  if (r == Found::kBootFirmware) {
    Enter(LoadState::kDownloading);
    Status(status::kLoadingDemon);
    UpdateLamps();
    SetProgressRange(0, 160);
    started = Clock::now();
    const DownloadResult d = stages_.downloadMonitor(session);
    times_.download = SecondsSince(started);
    if (d.ok()) {
      Status(status::kDemonRunning);
      ShowLamps(LoadState::kMonitorRunning);
      // A stop that came during the download starts no load.
      if (stop_.Requested()) return LoadState::kStoppedBeforeLoad;
      Enter(LoadState::kMonitorRunning);
      ArmTick(true);
      return LoadState::kMonitorRunning;
    }
    Status(status::kDownloadAborted);
    Report(LoadOutcome::DownloadFailed, DownloadNumber(d), d.reason());
    return LoadState::kDownloadFailed;
  }
  if (r == Found::kOurMonitorRunning) {
    // A load cut off left our monitor running: no download, and the erase
    // stage asks it for its fast stage as after one.
    Status(status::kDemonResumed);
    ShowLamps(LoadState::kMonitorRunning);
    if (stop_.Requested()) return LoadState::kStoppedBeforeLoad;
    Enter(LoadState::kMonitorRunning);
    ArmTick(true);
    return LoadState::kMonitorRunning;
  }
  if (r == Found::kMonitorRunning) {
    Status(status::kDaemonFound);
    ShowLamps(LoadState::kMonitorFound);
    Report(LoadOutcome::MonitorFound, ConnectNumber(r));
    return LoadState::kMonitorFound;
  }
  Status(status::kTimeOut);
  Report(r == ProtocolError::kPortUnusable ? LoadOutcome::PortUnusable : LoadOutcome::NoConnection,
         ConnectNumber(r), r.reason());
  return LoadState::kNoConnection;
}

bool LoadController::PreflightRomFile(const LoadChoice& choice) {
  // The whole file is read and checked before the port is opened: a file
  // that cannot be programmed costs no board time and leaves the board as it
  // is. What was read here is what is programmed.
  const auto started = Clock::now();
  auto rom = std::make_shared<RomCheck>(
      stages_.checkRomFile(RomFileToLoad(), *FindTargetKind(choice.kind), choice.romInput, choice.flashRange));
  times_.check = SecondsSince(started);
  if (rom->ok) {
    for (const std::string& warning : rom->warnings) {
      if (Live()) view_.ShowRomFileWarning(warning);
    }
    rom_ = std::move(rom);
    return true;
  }
  // The lamp means a file that passed its check: not this one (any more).
  if (romFileSelected_.exchange(false)) UpdateLamps();
  Status(status::kRomError);
  StartEnabled(true);
  Report(LoadOutcome::RomFileFaulty, kRomFileUnreadableNumber, FormatRomCheckError(*rom));
  return false;
}

std::string LoadController::RomFileToLoad() const {
  std::lock_guard lk(mu_);
  return romFileName_[0] != '\0' ? std::string(romFileName_.data()) : romFileChoice_;
}

void LoadController::StartLoadThread() {
  if (RomFileName().empty()) {
    ChooseRomFile();  // fixes the name and comes back here
    return;
  }
  BusyChanged();
  if (!StartWorker([this] { LoadThread(); })) Exit();
}

void LoadController::ChooseRomFile() {
  HideShownProgress();
  Status(status::kBlank);
  {
    std::lock_guard lk(mu_);
    std::snprintf(romFileName_.data(), romFileName_.size(), "%s", romFileChoice_.c_str());
  }
  // The lamp means a file that passed its check: the Start's own, for the
  // modes that read one. Erase-only and read need none, and leave it as the
  // windows' check set it.
  const LoadMode::Kind mode = Mode().kind;
  if (mode == LoadMode::Kind::kLoad || mode == LoadMode::Kind::kVerifyOnly) romFileSelected_ = rom_ && rom_->ok;
  UpdateLamps();
  StartLoadThread();
}

int LoadController::LoadThread() {
  LoadPass& session = *session_;
  const std::string name = RomFileName();
  const LoadMode mode = Mode();
  if (mode.kind == LoadMode::Kind::kRead) {
    ReadThread(session, mode);
    return 0;
  }
  if (mode.kind == LoadMode::Kind::kEraseOnly) {
    EraseOnlyThread(session);
    return 0;
  }
  const RomCheck* rom = CheckedRomFile(session, name);
  if (rom == nullptr) return 0;
  if (mode.kind == LoadMode::Kind::kVerifyOnly) {
    VerifyOnlyThread(session, *rom);
    return 0;
  }
  if (mode.kind == LoadMode::Kind::kDryRun) {
    // Everything a load needs has been shown to work; the erase is next.
    EndLoad(LoadState::kModeCompleted, LoadOutcome::Done, 0, {});
    return 0;
  }

  const auto started = Clock::now();
  session.programmingFollows = true;
  const bool erased = EraseStage(session);
  times_.erase = SecondsSince(started);
  if (!erased) {
    ReleaseLink(LoadState::kEraseFailed);  // Start stays disabled: only Exit is left
    return 1;
  }
  UpdateLamps();

  const std::optional<PassEnd> end = ProgramAndVerify(session, *rom, name);
  if (!end) {
    ReleaseLink(LoadState::kEraseFailed);  // as after a load's failed erase: only Exit is left
    return 1;
  }
  const bool done = end->outcome == LoadOutcome::Done;
  // Nothing proved the flash, and the line lost or damaged frames on the way
  // there. A frame's own checks miss some faults (a lost start of frame, two
  // flips whose changes cancel in its sum), and with no read-back one such
  // fault stays in the flash unseen, so any frame sent again counts.
  const uint32_t lineFaults = session.resends - readBackResends_;
  const bool unproven = done && VerifyShownOf(session.flash) != VerifyShown::kVerified && lineFaults > 0;
  if (done) {
    Status(status::kCompleted);
    if (unproven) Status(CompletedUnprovenStatus(lineFaults));
  } else if (end->monitorNotRunning) {
    Status(status::kDemonNotAvailable);
  } else {
    Status(status::kRomError);
  }
  const LoadState rest = done ? LoadState::kCompleted : LoadState::kLoadFailed;
  ShowLamps(rest);

  // The attempt limit: a target whose programming keeps failing wants a power
  // cycle, which the fatal-error window asks for.
  const bool fatal = !done && ++failedLoads_ >= kFailedLoadsAllowed;
  if (done) failedLoads_ = 0;
  if (fatal && Live()) view_.ShowFatalError();
  if (unproven) {
    EndLoad(rest, LoadOutcome::DoneUnproven, end->result,
            "not verified, and " + Frames(lineFaults) + " had to be sent again");
    return 0;
  }
  EndLoad(rest, end->outcome, end->result, done ? std::string() : end->reason);
  return 0;
}

const RomCheck* LoadController::CheckedRomFile(LoadPass& session, const std::string& name) {
  // Programmed is what the Start checked; a name fixed differently since (or
  // a load started without a Start) is read and checked here, still before
  // anything is erased.
  const auto started = Clock::now();
  if (!rom_ || rom_->image.path != name) {
    rom_ = std::make_shared<RomCheck>(
        stages_.checkRomFile(name, session.board.row, passChoice_.romInput, passChoice_.flashRange));
    times_.check = SecondsSince(started);
    if (rom_->ok) {
      for (const std::string& warning : rom_->warnings) {
        if (Live()) view_.ShowRomFileWarning(warning);
      }
    }
  }
  if (rom_->ok) return rom_.get();
  romFileSelected_ = false;
  Status(status::kRomError);
  UpdateLamps();
  EndLoad(LoadState::kLoadFailed, LoadOutcome::RomFileFaulty, kRomFileUnreadableNumber, FormatRomCheckError(*rom_));
  return nullptr;
}

std::optional<LoadController::PassEnd> LoadController::ProgramAndVerify(LoadPass& session, const RomCheck& rom,
                                                                          const std::string& name) {
  PassEnd end;
  // A flash that verify found with bits only an erase sets again, where the
  // monitor could not erase just that sector, is erased and programmed
  // again, within the retries (a line can spoil a frame in a way its sum does
  // not show, and a board whose flash keeps losing bits still fails).
  for (int pass = 1;; ++pass) {
    Enter(LoadState::kProgramming);
    SetProgressRange(0, rom.ProgressMaximum());
    Status("Loading " + name);
    auto started = Clock::now();
    passStartBytes_ = session.bytesProgrammed;
    passStarted_ = started;
    session.path.programming = session.fastStage ? LoadPath::Programming::kFastStage : LoadPath::Programming::kProtocol;
    passExpectedBytes_ = rom.image.romPath == RomPath::kFlat ? uint64_t{rom.flatBlocks} * kFlatBlock
                                                             : rom.dataBytes;
    ShowTransfer(passExpectedBytes_);
    const ProgramResult r = stages_.programRomFile(session, rom.image);
    ShowTransfer(passExpectedBytes_);
    times_.program += SecondsSince(started);
    end = {r.ok() ? LoadOutcome::Done : LoadOutcome::ProgramFailed, ProgramNumber(r), r.reason(),
           r == LoadError::kMonitorNotRunning};
    // "Load file completed ..." only once the flash proved to hold the file,
    // or the monitor could not show it and the report says so.
    if (end.outcome != LoadOutcome::Done || !session.options.verify || !stages_.verifyFlash) return end;
    Enter(LoadState::kVerifying);
    // A monitor whose read command is not known is sent no read: the stage
    // only records that, and nothing is shown as being verified.
    if (session.MonitorReadsBack()) Status(status::kVerifying);
    started = Clock::now();
    const VerifyResult v = CountedReadBack(stages_, session, rom.image, readBackResends_);
    times_.verify += SecondsSince(started);
    if (v.ok()) return end;
    end = {LoadOutcome::VerifyFailed, VerifyNumber(v), v.reason(), false};
    const bool eraseHelps = v == LoadError::kDiffers && session.flash.needsErase;
    // Our own monitor's reads are ours to trust; a monitor we did not write
    // gets its chip erased for what it read back only when the operator asks.
    const bool eraseAllowed = session.options.repair && (session.board.OurMonitor() || session.options.chipEraseRepair);
    if (pass > session.options.retries || !eraseHelps || !eraseAllowed) return end;
    // The read-back's finding, which the line's faults leave out.
    ++session.resends;
    ++readBackResends_;
    started = Clock::now();
    const bool erasedAgain = EraseStage(session);
    times_.erase += SecondsSince(started);
    if (!erasedAgain) return std::nullopt;
  }
}

void LoadController::EndLoad(LoadState rest, LoadOutcome outcome, int result, std::string reason) {
  // Taken while the sequence is still this worker's: once it rests, a press
  // may start the next session.
  const LoadReport report = MakeReport(outcome, result, std::move(reason));
  ReleaseLink(rest);
  StartEnabled(true);
  Deliver(report);  // the worker's last view call
}

void LoadController::EraseOnlyThread(LoadPass& session) {
  const auto started = Clock::now();
  const bool erased = EraseStage(session);
  times_.erase = SecondsSince(started);
  if (!erased) {
    ReleaseLink(LoadState::kEraseFailed);  // as after a load's failed erase: only Exit is left
    return;
  }
  flashErased_ = true;
  UpdateLamps();
  EndLoad(LoadState::kModeCompleted, LoadOutcome::Done, EraseNumber(EraseResult{}), {});
}

void LoadController::VerifyOnlyThread(LoadPass& session, const RomCheck& rom) {
  Enter(LoadState::kVerifying);
  Status(status::kVerifying);
  const auto started = Clock::now();
  const VerifyResult v = stages_.verifyFlash ? CountedReadBack(stages_, session, rom.image, readBackResends_)
                                             : VerifyResult{Verified::kNotVerifiable};
  times_.verify = SecondsSince(started);
  if (v == Verified::kMatches) {
    flashMatched_ = true;
    Status(status::kVerifyCompleted);
    EndLoad(LoadState::kModeCompleted, LoadOutcome::Done, VerifyNumber(v), {});
    return;
  }
  // Here the comparison is the whole job: a monitor that reads nothing back
  // proves nothing, so it fails like a difference.
  Status(status::kRomError);
  // Nothing compared says why, as the flash state does.
  const std::string why = v.ok() ? session.flash.NotVerifiedText() : v.reason();
  EndLoad(LoadState::kLoadFailed, LoadOutcome::VerifyFailed, VerifyNumber(v), why);
}

void LoadController::ReadThread(LoadPass& session, const LoadMode& mode) {
  Enter(LoadState::kReading);
  Status(status::kReading);
  SetProgressRange(0, ReadCount(mode.length));
  const auto started = Clock::now();
  std::vector<uint8_t> bytes;
  ReadResult r = stages_.readMemory ? stages_.readMemory(session, mode.address, mode.length, bytes)
                                    : ReadResult{Fail(LoadError::kReadsUnanswered, "no read stage")};
  times_.read = SecondsSince(started);
  if (r.ok() && mode.keep) {
    std::string reason;
    if (!mode.keep(bytes, reason)) r = Fail(LoadError::kReadRefused, reason);
  }
  if (r.ok()) {
    Status(status::kReadCompleted);
    EndLoad(LoadState::kModeCompleted, LoadOutcome::Done, ReadNumber(r), {});
  } else {
    Status(status::kReadError);
    EndLoad(LoadState::kLoadFailed, LoadOutcome::ReadFailed, ReadNumber(r), r.reason());
  }
}

bool LoadController::EraseStage(LoadPass& session) {
  Enter(LoadState::kErasing);
  Status(status::kErasing);
  SetProgressPosition(0);
  ProgressVisible(false);
  const EraseResult r = stages_.eraseFlash(session);
  bool ok = false;
  if (r == LoadError::kMonitorNotRunning) {
    Status(status::kEraseNotAvailable);
  } else if (r.ok() && session.fastStage) {
    // The fast stage erases each sector the file touches as programming
    // reaches it: nothing is erased yet, and the lamp waits for the last one.
    Status(status::kErasingAsLoaded);
    ok = true;
  } else if (r.ok()) {
    Status(status::kErased);
    flashErased_ = true;
    ok = true;
  } else {
    Status(status::kEraseNotResponding);
  }
  UpdateLamps();
  if (!ok) Report(LoadOutcome::EraseFailed, EraseNumber(r), r.reason());
  return ok;
}

// ---- window operations the image layer uses -------------------------------

void LoadController::UpdateLamps() {
  const LoadState state = State();
  ShowLamps(state == LoadState::kRestarting ? restartedFrom_.load() : state);
}

void LoadController::ShowLamps(LoadState state) {
  const StateLamps lit = LampsOf(state);
  const bool on[kLampCount] = {lit.connected,  lit.monitorRunning, romFileSelected_,
                               flashErased_,   lit.uploaded,       lit.uploaded};
  for (int i = 0; i < kLampCount; ++i) ShowLamp(static_cast<Lamp>(i + 1), on[i]);
  // Every state says whether Restart Receiver may act, so one that follows a
  // completed load takes it away again.
  if (Live()) view_.SetRestartEnabled(RestartAllowed(state));
}

void LoadController::ShowFailedLamp(Lamp lamp) {
  const int was = failedLamp_.exchange(static_cast<int>(lamp));
  if (!Live()) return;
  if (was != 0 && was != static_cast<int>(lamp)) view_.SetLampFailed(static_cast<Lamp>(was), false);
  view_.SetLampFailed(lamp, true);
}

void LoadController::ForgetLastLoad() {
  if (Busy()) return;  // a running stage's own end decides
  HideFailedLamp();
  HideShownProgress();
}

void LoadController::HideFailedLamp() {
  const int was = failedLamp_.exchange(0);
  if (was != 0 && Live()) view_.SetLampFailed(static_cast<Lamp>(was), false);
}

std::optional<Lamp> LoadController::FailedLamp() const {
  const int lamp = failedLamp_.load();
  if (lamp == 0) return std::nullopt;
  return static_cast<Lamp>(lamp);
}

void LoadController::FlashErased() {
  flashErased_ = true;
  ShowLamp(Lamp::kFlashErased, true);
}

void LoadController::ShowNote(const std::string& text) { Status(text); }

void LoadController::ToggleActivityLamp() {
  // The blink has its own phase: the lamp the state shows wins at the next
  // UpdateLamps.
  const bool lit = !activityLit_;
  ShowLamp(Lamp::kUploading, lit);
  activityLit_ = lit;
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
  std::lock_guard lk(mu_);
  bar_.shown = true;
}

bool LoadController::ProgressShown() const {
  std::lock_guard lk(mu_);
  return bar_.shown;
}

void LoadController::SetProgressPosition(int32_t position) {
  int32_t pos;
  {
    std::lock_guard lk(mu_);
    bar_.position = std::clamp(position, bar_.min, std::max(bar_.min, bar_.max));
    pos = bar_.position;
  }
  // The counts first, so that a view which prints a line as the bar moves
  // prints the bytes of this step, not of the one before.
  if (State() == LoadState::kProgramming) ShowTransfer(passExpectedBytes_);
  if (Live()) view_.SetProgressPosition(pos);
}

void LoadController::ShowTransfer(uint64_t expectedTotal) {
  if (!Live() || !session_) return;
  // Programming knows its own total once it has begun (the flat path writes
  // whole blocks, fast mode leaves blank blocks out); before that, the
  // check's count.
  TransferProgress p;
  p.done = session_->bytesProgrammed - passStartBytes_;
  p.total = std::max(p.done, session_->flash.total > 0 ? session_->flash.total : expectedTotal);
  p.seconds = SecondsSince(passStarted_);
  view_.SetTransferProgress(p);
}

int32_t LoadController::ProgressMaximum() const {
  std::lock_guard lk(mu_);
  return bar_.max;
}

void LoadController::EnableRestartButton() {
  // Programming asks for it once the last block is written, before the
  // read-back has shown the flash holds the file; the state the load rests
  // in decides instead (ShowLamps).
}

bool LoadController::SetRomFileChoice(const std::string& name) {
  if (name.empty() || name.size() >= romFileName_.size()) return false;
  std::lock_guard lk(mu_);
  romFileChoice_ = name;
  return true;
}

bool LoadController::ChangeRomFile(const std::string& name) {
  if (Busy() || name.empty() || name.size() >= romFileName_.size()) return false;
  std::lock_guard lk(mu_);
  romFileChoice_ = name;
  if (romFileName_[0] != '\0') std::snprintf(romFileName_.data(), romFileName_.size(), "%s", name.c_str());
  return true;
}

void LoadController::SetRomFileChecked(bool passed) {
  if (Busy()) return;  // the running Start's own check decides
  romFileSelected_ = passed;
  ShowLamp(Lamp::kRomFileSelected, passed);
}

std::string LoadController::RomFileName() const {
  std::lock_guard lk(mu_);
  return std::string(romFileName_.data());
}

LoadReport LoadController::LastReport() const {
  std::lock_guard lk(mu_);
  return last_;
}

LoadReport LoadController::StoppedReport(std::chrono::milliseconds bound) {
  if (!WaitForWorkers(bound)) {
    LoadReport unknown = LastReport();
    unknown.outcome = LoadOutcome::Stopped;
    unknown.flashState = "flash state unknown: the stopped stage did not end";
    return unknown;
  }
  {
    std::lock_guard lk(mu_);
    if (reported_) return last_;  // a load that ended before the stop keeps its outcome
  }
  return MakeReport(LoadOutcome::Stopped, 0, {});
}

LoadReport LoadController::MakeReport(LoadOutcome outcome, int result, std::string reason) const {
  if (stop_.Requested()) outcome = LoadOutcome::Stopped;
  // Without a session nothing was sent: the flash is as it was.
  LoadReport report;
  report.outcome = outcome;
  report.result = result;
  report.reason = std::move(reason);
  report.seconds = times_;
  report.flashState = FlashState{}.Text();
  if (session_) {
    report.bytesProgrammed = session_->bytesProgrammed;
    report.resends = session_->resends;
    report.lineFaults = session_->resends - readBackResends_;
    report.flashState = session_->flash.Text();
    report.verify = VerifyShownOf(session_->flash);
  }
  if (session_) ShowPath(*session_, report);
  return report;
}

void LoadController::Deliver(const LoadReport& report) {
  {
    std::lock_guard lk(mu_);
    last_ = report;
    reported_ = true;
  }
  if (const std::optional<Lamp> failed = FailedLampOf(report.outcome)) ShowFailedLamp(*failed);
  if (Live()) view_.LoadEnded(report);
}

void LoadController::Report(LoadOutcome outcome, int result, std::string reason) {
  Deliver(MakeReport(outcome, result, std::move(reason)));
}

// ---- workers -------------------------------------------------------------

bool LoadController::AllWorkersFinished() const {
  return std::all_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.finished; });
}

bool LoadController::Busy() const {
  const LoadState state = State();
  if (state != LoadState::kExiting) return IsWorking(state);
  std::lock_guard lk(mu_);
  return !AllWorkersFinished();
}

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
  state_ = LoadState::kExiting;
  stop_.Request();
  std::list<Worker> done;
  {
    std::unique_lock lk(mu_);
    if (!ended_.wait_for(lk, bound, [this] { return AllWorkersFinished(); })) return false;
    done.swap(workers_);
  }
  for (Worker& w : done) w.thread.join();
  session_.reset();
  return true;
}

}  // namespace vadra
