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

// A descriptor that polls readable while a stop is requested, for waits that
// sleep in poll() on a port (-1 if the system could not make one; such waits
// then still end within their bound).
int StopWakeFd();

}  // namespace vadra
