#include "vadra/load/load_pass.h"

#include <cstdio>

#include "fast_stage_run.h"

namespace vadra {

std::string FlashState::Text() const {
  switch (kind) {
    case Kind::kUntouched: return "flash untouched";
    case Kind::kEraseFailed: return "flash erase not confirmed: the flash may be partly erased, nothing written";
    case Kind::kErased: return "flash erased, nothing written";
    case Kind::kPartlyWritten: {
      char at[16];
      std::snprintf(at, sizeof at, "0x%06X", static_cast<unsigned>(firstUnwritten));
      return "flash partly written: " + std::to_string(written) + " of " + std::to_string(total) +
             " bytes, first unwritten address " + at;
    }
    case Kind::kWritten:
      if (proof == Proof::kVerified) return "flash written and verified";
      if (proof == Proof::kVerifiedInFile) return "flash written and verified within the file's ranges";
      if (proof == Proof::kNone) return "flash written";
      return "flash written, " + NotVerifiedText();
    case Kind::kDiffers: return "flash written but differs from the ROM file at " + differences;
    case Kind::kFoundDiffering: return "flash untouched, but it differs from the ROM file at " + differences;
  }
  return "flash untouched";
}

std::string FlashState::NotVerifiedText() const {
  switch (proof) {
    case Proof::kUnanswered: return "not verified (the reads went unanswered)";
    case Proof::kReadUnknown: return "not verified (this monitor's read command is not known)";
    case Proof::kForeignReads: return "not verified (the monitor's read answers do not look like this flash)";
    case Proof::kStopped: return "not verified (the check was stopped)";
    default: return "not verified (the monitor offers no read)";
  }
}

LoadPass::LoadPass(BoardLinkSettings settings, const StopRequest& stop, LoadOptions o, LoadView* v)
    : board(std::move(settings), stop),
      options(o),
      view(v),
      transferBuffer(std::make_unique<uint8_t[]>(kTransferBufferSize)) {}

LoadPass::~LoadPass() { Release(); }

bool LoadPass::MonitorReadsBack() const {
  return board.OurMonitor() || board.row.familyMonitorReads || options.verifyUnknownRead;
}

void LoadPass::Release() {
  fastStage.reset();  // it speaks through the link
  board.Release();
}

void LoadPass::ToggleActivityLamp() const {
  if (view) view->ToggleActivityLamp();
}
void LoadPass::ShowProgress(int32_t position) const {
  if (view) view->SetProgressPosition(position);
}
void LoadPass::ShowProgressMaximum() const {
  if (view) view->SetProgressPosition(view->ProgressMaximum());
}
void LoadPass::EnableRestart() const {
  if (view) view->EnableRestartButton();
}
void LoadPass::ShowFlashErased() const {
  if (view) view->FlashErased();
}
void LoadPass::ShowNote(const std::string& text) const {
  if (view) view->ShowNote(text);
}

}  // namespace vadra
