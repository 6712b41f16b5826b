#pragma once
// The integer each stage's result is shown as: in the status texts, the
// command line's JSON `result`, the exit codes built on them and the tests
// that hold the load sequence to them. The one place the layers' named
// outcomes become these numbers.
#include "vadra/app/memory_read.h"
#include "vadra/load/load_results.h"
#include "vadra/protocol/connect.h"

namespace vadra {

int ConnectNumber(const ConnectResult& r);   // 1 firmware, 2 monitor running; -1, -2, -3
int DownloadNumber(const DownloadResult& r);  // 0 started, 1 already running; -103, -104, -105
int EraseNumber(const EraseResult& r);      // 0; -100, -104, -105, -106
int ProgramNumber(const ProgramResult& r);  // 0; 1 monitor not running; -1, -102, -151
int VerifyNumber(const VerifyResult& r);    // 0 verified, 1 not verifiable; -100, -110, -111, -112
int ReadNumber(const ReadResult& r);        // 0; -100, -110, -111

// The number of a ROM file that could not be read, before programming.
inline constexpr int kRomFileUnreadableNumber = -151;

}  // namespace vadra
