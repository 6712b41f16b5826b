#pragma once
// What the load sequence needs from the operator's window. The Qt loader
// window implements it, and so does the command line on a terminal.
//
// Threads. Calls come from the interface thread (the handlers, the timer tick)
// and from the controller's worker threads. Each call applies and paints its
// change before it returns, so the operator sees every step in order; a view
// may make a worker wait for the interface thread to do so, but must run a call
// made on the interface thread itself directly. The controller never holds a
// lock while it calls the view, and the interface thread never waits on a
// worker. After CloseProgram the controller makes no further calls, but a
// worker may be inside one at that moment: a view whose interface thread
// stops serving calls must let such a call return (unpainted) rather than
// keep the worker waiting.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vadra/app/board_identity.h"

namespace vadra {

// Why a load came to rest: one value for each final row of the state table,
// with the port's and the ROM file's failures told apart.
enum class LoadOutcome : uint8_t {
  Done,            // "Load file completed ..." (or a LoadMode's own end: read, erased, verified)
  NoConnection,    // "Time Out - Cannot connect to target ...."
  PortUnusable,    // the same text; the port could not be opened
  MonitorFound,    // "DAEMON is running ....": nothing further is started
  DownloadFailed,  // "Operation ABORTED - Error during loading..."
  EraseFailed,     // "Operation aborted - DAEMON not available" / "... not responding"
  ProgramFailed,   // "DEMON not available ..." or "Load ROM file ERROR..." from programming
  VerifyFailed,    // "Load ROM file ERROR...": read back, the flash differs from the file (or went silent)
  RomFileFaulty,   // "Load ROM file ERROR...": the file failed its check, nothing sent
  ChoiceRefused,   // the port window's choice cannot be loaded (its reason); nothing sent
  Stopped,         // Exit or Ctrl-C ended the stage
  ReadFailed,      // "Read memory ERROR...": a read-only run did not get (or keep) its bytes
  // "Load file completed ..." with nothing to prove the flash (no read-back,
  // or none the monitor answered), on a line that made frames go again
  // (LoadReport::lineFaults > 0): the flash may hold a fault no check saw.
  DoneUnproven,
};

// The load ran to its end: Done, or DoneUnproven.
inline constexpr bool LoadCompleted(LoadOutcome outcome) {
  return outcome == LoadOutcome::Done || outcome == LoadOutcome::DoneUnproven;
}

// The six lamps of the loader window, in their order there (left column
// first), each named for what it shows when on.
enum class Lamp : uint8_t {
  kConnected = 1,    // "Connection Established"
  kMonitorRunning,   // "DAEMON Running"
  kRomFileSelected,  // "ROM File Selected"
  kFlashErased,      // "Flash Memory Erased"
  kUploading,        // "Up Load in Progress" (blinks once a block)
  kUploaded,         // "Up Load Completed"
};
inline constexpr int kLampCount = 6;
// 0 for the first lamp, 5 for the last.
inline constexpr int LampIndex(Lamp lamp) { return static_cast<int>(lamp) - 1; }

// Seconds each stage of the last Start took; 0 for a stage not reached.
struct StageTimes {
  double connect = 0, download = 0, check = 0, erase = 0, program = 0, verify = 0, read = 0;
};

// What reading the flash back after programming showed.
enum class VerifyShown : uint8_t {
  kNotRun,         // no verify ran (the load ended before it, or it was left out)
  kVerified,       // the flash holds the file
  kNotVerifiable,  // the monitor offers no read
  kUnanswered,     // the reads went unanswered
  kReadUnknown,    // no read sent: the monitor's read command is not known
  kForeignReads,   // the read answers do not look like the flash
  kDiffers,        // the flash differs from the file
};

// Programming's progress in data bytes, for a front end that shows numbers
// beside the bar. `seconds` runs from the start of the programming pass.
struct TransferProgress {
  uint64_t done = 0;
  uint64_t total = 0;
  double seconds = 0;
};

struct LoadReport {
  LoadOutcome outcome = LoadOutcome::Stopped;
  int result = 0;      // the stage operation's integer result, as it returned it
  std::string reason;  // a short human reason when one is known ("line 57: checksum mismatch")
  uint64_t bytesProgrammed = 0;  // data bytes the target confirmed into flash
  uint32_t resends = 0;          // frames sent again after a NAK or silence
  // Of them, those of the monitor download, the erase and programming: the
  // line's faults while the flash was written (the read-back's left out).
  uint32_t lineFaults = 0;
  StageTimes seconds;
  // What the board's flash now holds ("flash erased, nothing written"); empty
  // when no session reached the board.
  std::string flashState;
  VerifyShown verify = VerifyShown::kNotRun;
  // The way the load went, as the report's words: "boot-firmware" or
  // "monitor" (what answered the wake-up; empty: nothing), "chip" or
  // "sectors" (empty: nothing erased), "protocol" or "fast-stage" (empty:
  // nothing programmed).
  std::string found, erase, programming;
  bool ourMonitor = false;         // the monitor that ran is the loader's own
  std::string fastStageNotTaken;   // our monitor's fast stage was wanted and not taken: why
  std::string firstStageNote;      // the monitor download went otherwise than through the first stage: how
  std::vector<uint32_t> sectorsErased;  // "sectors": the first address of each, in order
  uint32_t sectorsTouched = 0;     // "sectors": the sectors the file touches
  uint32_t sectorsHeld = 0;        // of them, those that already held the file (left as they were)
  // LoadMode::kIdentify: what answered the connect.
  std::optional<BoardIdentity> identity;
};

class LoaderView {
 public:
  virtual ~LoaderView() = default;

  // Replaces the whole text of the status line.
  virtual void SetStatus(const std::string& text) = 0;
  // A lamp is green (0, 128, 0) when on, else white.
  virtual void SetLamp(Lamp lamp, bool on) = 0;
  // The lamp of the stage that failed the last load (FailedLampOf) shows red
  // while `failed`, whatever SetLamp last made it; cleared by the next Start
  // (and by a new ROM file or port in the windows). At most one lamp is
  // failed at a time. A front end without lamps may ignore it.
  virtual void SetLampFailed(Lamp /*lamp*/, bool /*failed*/) {}
  // The progress bar. The controller keeps the bar's model (range, position,
  // visibility; a position is kept inside the range) and always passes one
  // inside the range it set last.
  virtual void SetProgressRange(int32_t min, int32_t max) = 0;
  virtual void SetProgressPosition(int32_t position) = 0;
  virtual void SetProgressVisible(bool visible) = 0;
  // While the ROM image is programmed: the bytes the target confirmed of
  // those the pass writes, at its start, as the bar moves and at its end.
  // Called on the worker; a view that shows it must follow the threading
  // rule above.
  virtual void SetTransferProgress(const TransferProgress& /*progress*/) {}
  // A ROM file passed its check but the operator should know something of
  // it (RomCheck::warnings: one sentence, no "warning:" of its own); said
  // once for each warning of every check, before the file is used.
  virtual void ShowRomFileWarning(const std::string& /*text*/) {}
  // Start and Restart Receiver.
  virtual void SetStartEnabled(bool enabled) = 0;
  virtual void SetRestartEnabled(bool enabled) = 0;
  // A stage took or released the link: from then on the controller ignores
  // Start and Restart Receiver (LoadController::Busy), or acts on them again.
  // Calls from different threads may be applied out of order, so a view that
  // shows the buttons as usable reads Busy() when it applies the call.
  virtual void BusyChanged() {}
  // The tick timer: one-shot, 1000 ms. When it fires, the view disarms it
  // and calls LoadController::Tick on the interface thread.
  virtual void SetTickTimerEnabled(bool enabled) = 0;
  // Shows the fatal-error window; its Continue ends the program.
  virtual void ShowFatalError() = 0;
  // Closes the port window, which ends the program.
  virtual void CloseProgram() = 0;

  // The sequence came to rest in a final row of the state table. For front
  // ends that act on the outcome (the command line's exit status); the windows
  // need not care.
  virtual void LoadEnded(const LoadReport& /*report*/) {}
};

}  // namespace vadra
