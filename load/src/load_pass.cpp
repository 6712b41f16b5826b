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
      return proof == Proof::kVerified        ? "flash written and verified"
             : proof == Proof::kNotVerifiable ? "flash written, not verified (the monitor offers no read)"
             : proof == Proof::kUnanswered    ? "flash written, not verified (the reads went unanswered)"
             : proof == Proof::kReadUnknown   ? "flash written, not verified (this monitor's read command is not known)"
             : proof == Proof::kForeignReads
                 ? "flash written, not verified (the monitor's read answers do not look like this flash)"
                                              : "flash written";
    case Kind::kDiffers: return "flash written but differs from the ROM file at " + differences;
    case Kind::kFoundDiffering: return "flash untouched, but it differs from the ROM file at " + differences;
  }
  return "flash untouched";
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

}  // namespace vadra
