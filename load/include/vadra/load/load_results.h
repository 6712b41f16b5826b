#pragma once
// The result codes of monitor download, flash erase and ROM programming. The
// numbers are the ones the load sequence's state table is built on.
#include "vadra/base/stage_result.h"

namespace vadra {

enum class DownloadCode : int {
  kRunning = 0,         // the monitor runs
  kAlreadyRunning = 1,  // monitorRunning was already set and nothing was sent
  kRunFailed = -103,
  kImageFaulty = -104,  // the image text holds something other than a record
  kBlockFailed = -105,
};
using DownloadResult = StageResult<DownloadCode>;

enum class EraseCode : int {
  kErased = 0,
  kMonitorNotRunning = -100,
  kEraseFailed = -104,       // the 0x8F erase gave no status or a bad one
  kFirstCommandFailed = -105, // two-command erase: 0x87 refused or unanswered
  kSecondCommandFailed = -106, // two-command erase: 0x8F refused or unanswered
};
using EraseResult = StageResult<EraseCode>;

enum class ProgramCode : int {
  kProgrammed = 0,
  kMonitorNotRunning = 1,
  kBlockFailed = -1,    // a frame stayed unanswered or the target answered NAK
  kFileFaulty = -102,   // the image cannot be programmed here (read for another path, flat data outside the window)
  kFileUnreadable = -151,
};
using ProgramResult = StageResult<ProgramCode>;

enum class VerifyCode : int {
  kVerified = 0,
  kNotVerifiable = 1,  // the monitor reads no memory: nothing was compared
  kMonitorNotRunning = -100,
  kDiffers = -110,     // bytes of the flash differ from the image
  kNoAnswer = -111,    // the monitor stopped answering reads part way
  kForeignReads = -112,  // every read answer differs: not reads of this flash
};
using VerifyResult = StageResult<VerifyCode>;

}  // namespace vadra
