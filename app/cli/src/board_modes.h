#pragma once
// The modes that speak to boards, each from the command line's options.
// Each first refuses an unusable --format or --base, then options that
// exclude each other or go together.
#include "cli_options.h"

namespace vadra::cli {

// --read: the monitor download, then one range of one board into the file of --out.
int ReadBoard(const CliOptions& options);
// --erase-only: the flash erased, nothing written; no ROM file read.
int EraseBoards(const CliOptions& options);
// --verify-only: the flash compared with the ROM file, nothing erased or programmed.
int VerifyBoards(const CliOptions& options);
// The whole load: check, erase, program, verify.
int LoadBoards(const CliOptions& options);
// --identify: the connect, then what answered; nothing downloaded, erased or programmed.
int IdentifyBoards(const CliOptions& options);
// --dry-run: the load up to just before the erase; the flash untouched.
int DryRunBoards(const CliOptions& options);

}  // namespace vadra::cli
