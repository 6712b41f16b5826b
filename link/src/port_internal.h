#pragma once
#include <string>

namespace vadra {

// Puts the process-wide port into the failed-to-open state with `reason`, for
// an open that could not even be attempted (a port index outside the table).
void FailOpen(const std::string& reason);

}  // namespace vadra
