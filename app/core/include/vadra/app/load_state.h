#pragma once
// Where the load sequence is, the steps it may take from there, and what the
// loader window shows in each state.
//
// A stage's worker takes the steps through its stages; the interface thread
// takes only Start, the tick, Restart Receiver and Exit. A stage that ends
// rests in one of the resting states, which it enters only once it no longer
// touches the link.
#include <cstdint>
#include <optional>

#include "vadra/app/loader_view.h"

namespace vadra {

enum class LoadState : uint8_t {
  // Resting: Start may begin a load.
  kIdle,           // no Start pressed yet (the first press shows "Initializing")
  kRefused,        // the choice or the ROM file was refused before the board was called
  kLoadFailed,     // the load, or a LoadMode's stage, ended without its result
  kModeCompleted,  // a LoadMode's own stage ended as asked: erased, verified or read
                   // (Restart Receiver acts after a verify that matched)
  kCompleted,      // "Load file completed ...": the load Restart Receiver acts after
  // Resting: only Exit is left.
  kNoConnection,        // the board did not answer, or the port could not be opened
  kMonitorFound,        // a monitor already ran: nothing further is started
  kDownloadFailed,      // the monitor download did not end with the monitor running
  kStoppedBeforeLoad,   // the monitor runs, but a stop came before the load was due
  kEraseFailed,         // the erase was refused or not confirmed
  // Working: a worker owns the link, or the tick that starts the load is due.
  kConnecting,      // the choice and the ROM file are checked, the board is called
  kDownloading,     // the board answered; the monitor is downloaded
  kMonitorRunning,  // the monitor runs; the tick that starts the load is due
  kLoadStarting,    // the tick fixed the ROM name; the load worker checks a changed file again
  kErasing,
  kProgramming,
  kVerifying,
  kReading,
  kRestarting,  // Restart Receiver; back to kCompleted (or kModeCompleted), where it was pressed
  // Exit or Shutdown ran: nothing further is shown or started.
  kExiting,
};

// True when the sequence may go from `from` to `to`. Every state may go to
// kExiting; kRestarting is entered from kCompleted or kModeCompleted (the
// controller asks a verify that matched for the latter) and goes back there.
bool StepAllowed(LoadState from, LoadState to);

// No worker owns the link and no tick is due (kExiting is neither).
bool IsResting(LoadState state);
// A worker owns the link, or the tick that starts the load is due.
bool IsWorking(LoadState state);
// Start begins a load from here.
bool StartAllowed(LoadState state);
// Restart Receiver acts from here after a load: only one that completed
// (verified, or completed where the monitor cannot verify) leaves a whole
// flash to jump into. After a failed or partial load the board would be
// started in firmware that is not all there. Of the modes, only a verify that
// found the file there allows it, which the state alone does not tell.
bool RestartAllowed(LoadState state);

// The lamps a state decides. ROM File Selected follows the file's check and
// Flash Memory Erased what the board confirmed; neither is told by the state.
struct StateLamps {
  bool connected = false;       // "Connection Established"
  bool monitorRunning = false;  // "DAEMON Running"
  bool uploaded = false;        // "Up Load in Progress" and "Up Load Completed"
};
StateLamps LampsOf(LoadState state);

// The lamp of the stage a load ended in failing, shown red until the next
// Start: the connection for a board that did not answer (or a port that did
// not open), DAEMON Running for the monitor download, ROM File Selected for
// a file that failed its check, Flash Memory Erased for the erase, Up Load in
// Progress for programming and Up Load Completed for the read-back (and for
// a load completed unproven on a faulty line, DoneUnproven). None for
// an end that is no stage's failure (done, refused, stopped, a monitor found
// running) or for a read-only run's read, which lights no lamp.
std::optional<Lamp> FailedLampOf(LoadOutcome outcome);

// "kProgramming" for kProgramming, for messages.
const char* LoadStateName(LoadState state);

}  // namespace vadra
