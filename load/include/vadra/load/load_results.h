#pragma once
// What the load stages give back: a value for what they achieved, or one of
// the load layer's failures with its reason. The numbers the operator sees
// for them (status texts, exit codes, the JSON result) are the front ends'
// to give, in one place (vadra/app/result_numbers.h).
#include <cstdint>

#include "vadra/base/result.h"

namespace vadra {

enum class LoadError : uint8_t {
  kMonitorNotRunning,  // the stage needs the monitor, and none runs
  kRunFailed,          // the downloaded monitor did not start
  kImageFaulty,        // the monitor image holds something other than a record
  kBlockFailed,        // a block stayed unanswered or was refused (NAK) every time
  kEraseFailed,        // the chip erase gave no status or a bad one
  kEraseStartFailed,   // two-command erase: the first (0x87) refused or unanswered
  kChipEraseFailed,    // two-command erase: the second (0x8F) refused or unanswered
  kFileFaulty,         // the image cannot be programmed here (read for another path, flat data outside the window)
  kFileUnreadable,     // the ROM file could not be read
  kDiffers,            // bytes of the flash differ from the image
  kReadsUnanswered,    // the monitor stopped answering reads part way (or a stop request)
  kForeignReads,       // every read answer differs: not reads of this flash
  kReadRefused,        // the monitor answered NAK to a read: nothing readable there
};

// What the monitor download found.
enum class Downloaded : uint8_t {
  kStarted,         // the monitor was downloaded and runs
  kAlreadyRunning,  // monitorRunning was already set and nothing was sent
};
using DownloadResult = Result<Downloaded, LoadError>;

using EraseResult = Result<void, LoadError>;
using ProgramResult = Result<void, LoadError>;

// What reading the flash back could say.
enum class Verified : uint8_t {
  kMatches,        // the flash holds the image
  kNotVerifiable,  // the monitor reads no memory (or its reads are not known): nothing was compared
};
using VerifyResult = Result<Verified, LoadError>;

}  // namespace vadra
