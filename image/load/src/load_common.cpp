/*
 * Passes display updates to the view set at that moment, and keeps the latest failure reason in
 * one process-wide string that Fail sets, ClearReason empties and LoadStageReason reads.
 */
#include "load_common.h"

#include <cstdio>

#include "vadra/image/transfer_buffer.h"

namespace vadra {
namespace {
std::string stageReason;
}  // namespace

// The reference is to the shared string itself, so a later Fail or ClearReason changes what the
// caller sees.
const std::string& LoadStageReason() { return stageReason; }

namespace load_detail {

void ToggleLamp() {
  if (LoadView* v = GetLoadView()) v->ToggleActivityLamp();
}

void ShowProgress(int32_t position) {
  if (LoadView* v = GetLoadView()) v->SetProgressPosition(position);
}

void ShowProgressMaximum() {
  if (LoadView* v = GetLoadView()) v->SetProgressPosition(v->ProgressMaximum());
}

void EnableRestart() {
  if (LoadView* v = GetLoadView()) v->EnableRestartButton();
}

int Fail(int result, std::string reason) {
  stageReason = std::move(reason);
  return result;
}

void ClearReason() { stageReason.clear(); }

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(value));
  return text;
}

}  // namespace load_detail
}  // namespace vadra
