/*
 * Holds what a load session decides and owns around the transfer itself: it checks a choice of
 * kind, port and monitor, builds a session from it, words the flash's state for the user and
 * passes progress to an optional view. ValidChoice and MonitorChoiceUsable report a bad choice as
 * text, whereas the constructor throws on an unknown kind, so the checks belong before it.
 */
#include "vadra/protocol/target_session.h"

#include <cstdio>
#include <stdexcept>

namespace vadra {
namespace {

const TargetKindRow& RowOf(int kind) {
  const TargetKindRow* row = FindTargetKind(kind);
  if (row == nullptr) throw std::invalid_argument("unknown target kind " + std::to_string(kind));
  return *row;
}

}  // namespace

// The switch has no default; a kind outside the listed ones falls through to the untouched text at
// the end.
std::string FlashState::Text() const {
  switch (kind) {
    case Kind::kUntouched: return "flash untouched";
    case Kind::kEraseFailed: return "flash erase not confirmed: the flash may be partly erased, nothing written";
    case Kind::kErased: return "flash erased, nothing written";
    case Kind::kPartlyWritten: {
      char at[16];
      // Six digits are the minimum, so 0x1F00 prints as 0x001F00; a full 32-bit value takes ten
      // characters and the terminator, which still fits.
      std::snprintf(at, sizeof at, "0x%06X", static_cast<unsigned>(firstUnwritten));
      return "flash partly written: " + std::to_string(written) + " of " + std::to_string(total) +
             " bytes, first unwritten address " + at;
    }
    case Kind::kWritten:
      return proof == Proof::kVerified        ? "flash written and verified"
             : proof == Proof::kNotVerifiable ? "flash written, not verified (the monitor offers no read)"
             : proof == Proof::kUnanswered    ? "flash written, not verified (the reads went unanswered)"
             : proof == Proof::kReadUnknown   ? "flash written, not verified (this monitor's read command is not known)"
             : proof == Proof::kForeignReads
                 ? "flash written, not verified (the monitor's read answers do not look like this flash)"
                                              : "flash written";
    case Kind::kDiffers: return "flash written but differs from the ROM file at " + differences;
  }
  return "flash untouched";
}

MonitorOrigin MonitorOriginOf(const LoadChoice& choice, const TargetKindRow& row) {
  const bool carriedIsOurs = row.monitor != nullptr && !row.monitor->standIn;
  return carriedIsOurs && !choice.monitorImage ? MonitorOrigin::kOurs : MonitorOrigin::kBoards;
}

bool TargetSession::MonitorReadsBack() const {
  return OurMonitor() || row.familyMonitorReads || choice.verifyUnknownRead;
}

bool TargetSession::ValidChoice(const LoadChoice& choice, std::string& reason) {
  if (FindTargetKind(choice.kind) == nullptr) {
    reason = "unknown target kind " + std::to_string(choice.kind) + " (kinds are " +
             std::to_string(kFirstKind) + " to " + std::to_string(kLastKind) + ")";
    return false;
  }
  if (choice.port.empty()) {
    reason = "no port chosen";
    return false;
  }
  return true;
}

// An unknown kind, or one that carries no monitor, passes here; ValidChoice is what rejects the
// kind. The reason is written only on failure.
bool MonitorChoiceUsable(const LoadChoice& choice, std::string& reason) {
  // A stand-in would be started on the board and leave it running filler.
  const TargetKindRow* row = FindTargetKind(choice.kind);
  const MonitorImageInfo* carried = row ? row->monitor : nullptr;
  if (choice.monitorImage || carried == nullptr || !carried->standIn || choice.simulatedBoard) return true;
  reason = "kind " + std::to_string(choice.kind) +
           " needs the board's own monitor: give it as an S-record file (--monitor FILE, or VADRA_MONITOR "
           "for the windows); vadra-sim --write-monitor FILE writes one for its simulated board";
  return false;
}

// The row is looked up from the stored choice, and the origin from both, so the class must declare
// choice, row and monitorOrigin in that order: members are initialised as declared, not as listed
// here.
TargetSession::TargetSession(LoadChoice c, const StopRequest& s, LoadView* v)
    : choice(std::move(c)),
      row(RowOf(choice.kind)),
      monitorOrigin(MonitorOriginOf(choice, row)),
      stop(s),
      view(v),
      monitorBaud(choice.monitorBaud),
      transferBuffer(std::make_unique<uint8_t[]>(kTransferBufferSize)) {
  tables.ResetTargetTables(choice.kind);
  tables.ApplyTargetProfile();
}

TargetSession::~TargetSession() { ReleaseTarget(); }

const char* TargetSession::MonitorImageText() const {
  return choice.monitorImage ? choice.monitorImage->c_str() : row.monitor->text;
}

// May run before the destructor calls it again, since resetting an empty pointer does nothing. The
// link goes last.
void TargetSession::ReleaseTarget() {
  fastStage.reset();  // it speaks through the link
  chipEraser.reset();
  targetLink.reset();
}

// The view may be null, and then this and the calls below do nothing.
void TargetSession::ToggleActivityLamp() const {
  if (view) view->ToggleActivityLamp();
}
void TargetSession::ShowProgress(int32_t position) const {
  if (view) view->SetProgressPosition(position);
}
void TargetSession::ShowProgressMaximum() const {
  if (view) view->SetProgressPosition(view->ProgressMaximum());
}
void TargetSession::EnableRestart() const {
  if (view) view->EnableRestartButton();
}

void TargetSession::ShowFlashErased() const {
  if (view) view->FlashErased();
}

}  // namespace vadra
