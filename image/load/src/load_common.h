#pragma once
// Helpers shared by download, erase and programming.
#include <cstdint>
#include <string>

#include "vadra/image/load_view.h"

namespace vadra::load_detail {

// The view calls, each a no-op without a view.
void ToggleLamp();
void ShowProgress(int32_t position);
void ShowProgressMaximum();
void EnableRestart();

// Sets the reason LoadStageReason reports; returns `result` for tail calls.
int Fail(int result, std::string reason);
void ClearReason();

std::string Hex(uint32_t value);

}  // namespace vadra::load_detail
