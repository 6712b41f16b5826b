#pragma once
// The lines after a load's flash state that say which way it went, where
// the flash state alone would hide it: the sectors the fast stage erased
// (the rest of the flash keeps what it held), or why our monitor's fast
// stage was not taken.
#include <string>
#include <vector>

#include "vadra/app/loader_view.h"

namespace vadra::cli {

std::vector<std::string> LoadPathLines(const LoadReport& report);

}  // namespace vadra::cli
