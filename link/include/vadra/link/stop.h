#pragma once
// One process-wide stop request. Every wait of the link and the protocol checks
// it between turns, so Exit and Ctrl-C end a worker within a fraction of a
// second. Nothing is ever killed from outside.
#include <chrono>

namespace vadra {

void RequestStop();
void ClearStop();
bool StopRequested();

// A plain pause of the calling thread that ends early when a stop is
// requested. Returns false when it was cut short.
bool PauseMs(int ms);
bool PauseFor(std::chrono::microseconds d);

}  // namespace vadra
