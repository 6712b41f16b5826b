#include "vadra/app/load_state.h"

#include <initializer_list>

namespace vadra {
namespace {

using S = LoadState;

bool OneOf(LoadState state, std::initializer_list<LoadState> states) {
  for (LoadState s : states)
    if (s == state) return true;
  return false;
}

}  // namespace

bool IsResting(LoadState state) {
  return OneOf(state, {S::kIdle, S::kRefused, S::kLoadFailed, S::kModeCompleted, S::kCompleted, S::kNoConnection,
                       S::kMonitorFound, S::kDownloadFailed, S::kStoppedBeforeLoad, S::kEraseFailed});
}

bool IsWorking(LoadState state) { return state != S::kExiting && !IsResting(state); }

bool StartAllowed(LoadState state) {
  return OneOf(state, {S::kIdle, S::kRefused, S::kLoadFailed, S::kModeCompleted, S::kCompleted});
}

bool RestartAllowed(LoadState state) { return state == S::kCompleted; }

bool StepAllowed(LoadState from, LoadState to) {
  if (from == S::kExiting) return false;
  if (to == S::kExiting) return true;
  if (to == S::kConnecting) return StartAllowed(from);
  if (to == S::kRestarting) return from == S::kCompleted || from == S::kModeCompleted;
  switch (from) {
    case S::kConnecting:  // kModeCompleted: a connect that was the whole job (identify);
                          // kMonitorRunning: our monitor left running, the load goes on through it
      return OneOf(to, {S::kDownloading, S::kRefused, S::kNoConnection, S::kMonitorFound, S::kModeCompleted,
                        S::kMonitorRunning, S::kStoppedBeforeLoad});
    case S::kDownloading:
      return OneOf(to, {S::kMonitorRunning, S::kDownloadFailed, S::kStoppedBeforeLoad});
    case S::kMonitorRunning:
      return to == S::kLoadStarting;
    case S::kLoadStarting:  // the mode decides the first stage; kModeCompleted: a dry run's end
      return OneOf(to, {S::kErasing, S::kVerifying, S::kReading, S::kLoadFailed, S::kModeCompleted});
    case S::kErasing:
      return OneOf(to, {S::kProgramming, S::kModeCompleted, S::kEraseFailed});
    case S::kProgramming:
      return OneOf(to, {S::kVerifying, S::kCompleted, S::kLoadFailed});
    case S::kVerifying:  // kErasing: a flash that differs is erased and programmed again
      return OneOf(to, {S::kErasing, S::kCompleted, S::kModeCompleted, S::kLoadFailed});
    case S::kReading:
      return OneOf(to, {S::kModeCompleted, S::kLoadFailed});
    case S::kRestarting:
      return to == S::kCompleted || to == S::kModeCompleted;
    default:
      return false;  // a resting state is left only by Start, Restart Receiver or Exit
  }
}

StateLamps LampsOf(LoadState state) {
  if (OneOf(state, {S::kIdle, S::kRefused, S::kNoConnection, S::kConnecting, S::kRestarting, S::kExiting})) {
    return {};
  }
  if (OneOf(state, {S::kDownloading, S::kMonitorFound, S::kDownloadFailed})) return {true, false, false};
  if (state == S::kCompleted) return {true, true, true};
  return {true, true, false};  // the monitor runs
}

std::optional<Lamp> FailedLampOf(LoadOutcome outcome) {
  switch (outcome) {
    case LoadOutcome::NoConnection:
    case LoadOutcome::PortUnusable: return Lamp::kConnected;
    case LoadOutcome::DownloadFailed: return Lamp::kMonitorRunning;
    case LoadOutcome::RomFileFaulty: return Lamp::kRomFileSelected;
    case LoadOutcome::EraseFailed: return Lamp::kFlashErased;
    case LoadOutcome::ProgramFailed: return Lamp::kUploading;
    case LoadOutcome::VerifyFailed:
    case LoadOutcome::DoneUnproven: return Lamp::kUploaded;
    case LoadOutcome::Done:
    case LoadOutcome::MonitorFound:
    case LoadOutcome::ChoiceRefused:
    case LoadOutcome::Stopped:
    case LoadOutcome::ReadFailed: break;
  }
  return std::nullopt;
}

const char* LoadStateName(LoadState state) {
  switch (state) {
    case S::kIdle: return "kIdle";
    case S::kRefused: return "kRefused";
    case S::kLoadFailed: return "kLoadFailed";
    case S::kModeCompleted: return "kModeCompleted";
    case S::kCompleted: return "kCompleted";
    case S::kNoConnection: return "kNoConnection";
    case S::kMonitorFound: return "kMonitorFound";
    case S::kDownloadFailed: return "kDownloadFailed";
    case S::kStoppedBeforeLoad: return "kStoppedBeforeLoad";
    case S::kEraseFailed: return "kEraseFailed";
    case S::kConnecting: return "kConnecting";
    case S::kDownloading: return "kDownloading";
    case S::kMonitorRunning: return "kMonitorRunning";
    case S::kLoadStarting: return "kLoadStarting";
    case S::kErasing: return "kErasing";
    case S::kProgramming: return "kProgramming";
    case S::kVerifying: return "kVerifying";
    case S::kReading: return "kReading";
    case S::kRestarting: return "kRestarting";
    case S::kExiting: return "kExiting";
  }
  return "?";
}

}  // namespace vadra
