#pragma once
// vadra-cli's exit status: one value for each way a load can end.
#include "vadra/app/loader_view.h"

namespace vadra::cli {

enum ExitCode : int {
  kExitDone = 0,            // "Load file completed ..." (or --check / --list-ports / a mode succeeded)
  kExitCheckFailed = 1,     // --check: the ROM file is faulty; or an option's file is unusable
  kExitUsage = 2,           // the command line itself is wrong, or names nothing that can be loaded
  kExitNoConnection = 3,    // "Time Out - Cannot connect to target ...."
  kExitPortUnusable = 4,    // the port is missing, in use or refused its settings
  kExitMonitorFound = 5,    // "DAEMON is running ....": a monitor already runs, nothing was loaded
  kExitDownloadFailed = 6,  // "Operation ABORTED - Error during loading..."
  kExitEraseFailed = 7,     // "Operation aborted - DAEMON not available" / "... not responding"
  kExitProgramFailed = 8,   // "DEMON not available ..." / "Load ROM file ERROR..." while programming
  kExitRomFileFaulty = 9,   // "Load ROM file ERROR...": the ROM file failed its check, nothing erased
  kExitVerifyFailed = 10,   // "Load ROM file ERROR...": read back, the flash differs from the file
  kExitReadFailed = 11,     // --read: "Read memory ERROR...": the range was not read, or not written out
  kExitTimedOut = 12,       // --timeout: the run took longer and was stopped
  kExitDoneUnproven = 13,   // "Load file completed ...", not verified, and frames were sent again
  kExitInterrupted = 130,   // Ctrl-C
};

inline int ExitCodeFor(LoadOutcome outcome) {
  switch (outcome) {
    case LoadOutcome::Done: return kExitDone;
    case LoadOutcome::DoneUnproven: return kExitDoneUnproven;
    case LoadOutcome::NoConnection: return kExitNoConnection;
    case LoadOutcome::PortUnusable: return kExitPortUnusable;
    case LoadOutcome::MonitorFound: return kExitMonitorFound;
    case LoadOutcome::DownloadFailed: return kExitDownloadFailed;
    case LoadOutcome::EraseFailed: return kExitEraseFailed;
    case LoadOutcome::ProgramFailed: return kExitProgramFailed;
    case LoadOutcome::VerifyFailed: return kExitVerifyFailed;
    case LoadOutcome::RomFileFaulty: return kExitRomFileFaulty;
    case LoadOutcome::ChoiceRefused: return kExitUsage;
    case LoadOutcome::Stopped: return kExitInterrupted;
    case LoadOutcome::ReadFailed: return kExitReadFailed;
  }
  return kExitInterrupted;
}

inline constexpr const char kExitStatusHelp[] =
    "Exit status:\n"
    "  0    load completed (\"Load file completed ...\"); --check, --list-ports, --read, --erase-only,\n"
    "       --verify-only, --identify or --dry-run succeeded\n"
    "  1    --check found the ROM file faulty, or a file named by an option is unusable\n"
    "  2    wrong command line (or a kind 9/10 load without the board's --monitor, one device\n"
    "       given twice, several boards answering --port auto)\n"
    "  3    no connection (\"Time Out - Cannot connect to target ....\"; --port auto: none answered)\n"
    "  4    the port is unusable (missing, in use, refused its settings)\n"
    "  5    a monitor already runs on the target (\"DAEMON is running ....\"), nothing loaded\n"
    "  6    monitor download failed (\"Operation ABORTED - Error during loading...\")\n"
    "  7    flash erase failed (\"Operation aborted - DAEMON not available/responding\")\n"
    "  8    programming failed (\"DEMON not available ...\" or \"Load ROM file ERROR...\")\n"
    "  9    the ROM file is missing or faulty (\"Load ROM file ERROR...\"), nothing erased\n"
    "  10   verify failed: read back, the flash differs from the ROM file (\"Load ROM file ERROR...\"),\n"
    "       also with --verify-only\n"
    "  11   --read failed: the range was not read or FILE not written (\"Read memory ERROR...\")\n"
    "  12   the run took longer than --timeout and was stopped\n"
    "  13   load completed but not verified, on a line that lost or damaged frames (frames were\n"
    "       sent again): the flash may not hold the ROM file; load again, or read it back (--verify)\n"
    "  130  interrupted (Ctrl-C)\n";

}  // namespace vadra::cli
