#pragma once
// Stage results from the numbers the load sequence's state table is written
// in, for scripted stages: each test row names a stage's outcome by the
// number the operator sees, and the controller must report that number back.
#include <string>

#include "vadra/app/memory_read.h"
#include "vadra/base/result_printing.h"
#include "vadra/load/load_results.h"
#include "vadra/protocol/connect.h"

namespace vadra::testing {

inline ConnectResult ConnectOf(int n, std::string why = {}) {
  switch (n) {
    case 1: return Found::kBootFirmware;
    case 2: return Found::kMonitorRunning;
    case 3: return Found::kOurMonitorRunning;  // also 2 to the operator
    case -2: return Fail(ProtocolError::kNoPing, why);
    case -3: return Fail(ProtocolError::kPortUnusable, why);
    default: return Fail(ProtocolError::kNoAnswer, why);
  }
}

inline DownloadResult DownloadOf(int n, std::string why = {}) {
  switch (n) {
    case 0: return Downloaded::kStarted;
    case 1: return Downloaded::kAlreadyRunning;
    case -103: return Fail(LoadError::kRunFailed, why);
    case -104: return Fail(LoadError::kImageFaulty, why);
    default: return Fail(LoadError::kBlockFailed, why);
  }
}

inline EraseResult EraseOf(int n, std::string why = {}) {
  switch (n) {
    case 0: return {};
    case -100: return Fail(LoadError::kMonitorNotRunning, why);
    case -105: return Fail(LoadError::kEraseStartFailed, why);
    case -106: return Fail(LoadError::kChipEraseFailed, why);
    default: return Fail(LoadError::kEraseFailed, why);
  }
}

inline ProgramResult ProgramOf(int n, std::string why = {}) {
  switch (n) {
    case 0: return {};
    case 1: return Fail(LoadError::kMonitorNotRunning, why);
    case -102: return Fail(LoadError::kFileFaulty, why);
    case -151: return Fail(LoadError::kFileUnreadable, why);
    default: return Fail(LoadError::kBlockFailed, why);
  }
}

inline VerifyResult VerifyOf(int n, std::string why = {}) {
  switch (n) {
    case 0: return Verified::kMatches;
    case 1: return Verified::kNotVerifiable;
    case -100: return Fail(LoadError::kMonitorNotRunning, why);
    case -110: return Fail(LoadError::kDiffers, why);
    case -112: return Fail(LoadError::kForeignReads, why);
    default: return Fail(LoadError::kReadsUnanswered, why);
  }
}

inline ReadResult ReadOf(int n, std::string why = {}) {
  switch (n) {
    case 0: return {};
    case -100: return Fail(LoadError::kMonitorNotRunning, why);
    case -110: return Fail(LoadError::kReadRefused, why);
    default: return Fail(LoadError::kReadsUnanswered, why);
  }
}

}  // namespace vadra::testing
