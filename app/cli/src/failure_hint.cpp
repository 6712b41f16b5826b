#include "failure_hint.h"

namespace vadra::cli {
namespace {

bool Says(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

std::string KindAndCable(const FailureContext& c) {
  return "check that the board is of kind " + std::to_string(c.kind) + " (--kind), that it is powered, and that " +
         "its cable is on " + c.port;
}

}  // namespace

std::string FailureText(const LoadReport& r, const FailureContext& c) {
  const std::string why = r.reason.empty() ? "" : ": " + r.reason;
  switch (r.outcome) {
    case LoadOutcome::Done:
    case LoadOutcome::Stopped: return {};
    case LoadOutcome::PortUnusable: return "cannot use port " + c.port + why;
    case LoadOutcome::NoConnection: return "no answer from the target on " + c.port;
    case LoadOutcome::RomFileFaulty:
      return "ROM file " + c.rom + ": " + (r.reason.empty() ? "cannot be programmed" : r.reason);
    case LoadOutcome::ChoiceRefused: return r.reason;
    case LoadOutcome::MonitorFound: return "a monitor already runs on the target; nothing was loaded";
    case LoadOutcome::DownloadFailed: return "the monitor download failed" + why;
    case LoadOutcome::EraseFailed: return "the flash erase failed" + why;
    case LoadOutcome::ProgramFailed: return "programming failed" + why;
    case LoadOutcome::VerifyFailed: return "the flash does not hold the ROM file" + why;
    case LoadOutcome::ReadFailed: return "the read failed" + why;
    case LoadOutcome::DoneUnproven: return "load completed, " + r.reason + " on " + c.port;
  }
  return c.lastStatus + why;
}

std::string FailureHint(const LoadReport& r, const FailureContext& c) {
  switch (r.outcome) {
    case LoadOutcome::PortUnusable:
      if (Says(r.reason, "no such device")) return "hint: vadra-cli --list-ports lists the serial devices present";
      if (Says(r.reason, "in use")) return "hint: another program holds " + c.port + "; close it, or name another --port";
      if (Says(r.reason, "no permission")) {
        return "hint: your user may not open " + c.port + " (on Debian it must be in the dialout group)";
      }
      return {};
    case LoadOutcome::NoConnection: return "hint: " + KindAndCable(c);
    case LoadOutcome::DownloadFailed:
      // The boot firmware answered, then refused or dropped the monitor:
      // most often a board of another kind, or a line that loses bytes.
      return "hint: a board of another kind refuses this kind's monitor; " + KindAndCable(c);
    case LoadOutcome::MonitorFound:
      return "hint: switch the board off and on so that its boot firmware answers, then load again";
    case LoadOutcome::DoneUnproven:
      return "hint: the flash may not hold the ROM file; check the cable and load again, with --verify if the "
             "board's monitor reads its flash back";
    default: return {};
  }
}

}  // namespace vadra::cli
