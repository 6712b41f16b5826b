#pragma once
// Every option of vadra-cli's command line, as the operator gave it.
#include <optional>
#include <string>
#include <vector>

#include "vadra/kinds/target_kinds.h"

namespace vadra::cli {

struct CliOptions {
  // The boards and the files.
  std::vector<std::string> ports;  // empty: $VADRA_PORT, else COM1; "auto": the one that answers
  int kind = kDefaultKind;
  std::string rom = "vadra.rom";
  std::string romFormat = "auto";
  std::string romBase;     // --base as written; empty: not given
  std::string flashRange;  // --flash-range as written; empty: not given
  std::string monitor;     // the board's own monitor file; empty: the built-in one

  // --simulate and what shapes the simulated boards.
  bool simulate = false;
  int boards = 1;
  bool noPacing = false;
  bool strictMonitor = false;
  bool serveDuringErase = false;

  // How each load goes.
  int repeat = 1;  // 0: until interrupted
  std::string trace;
  std::string json;  // "-": stdout
  bool restart = false;
  int retries = 3;
  bool noVerify = false;
  bool verifyUnknownRead = false;  // --verify
  bool chipEraseRepair = false;    // --repair
  bool noFast = false;
  bool full = false;  // --full: the fast stage streams every touched sector
  bool quiet = false;
  double timeout = 0;  // --timeout SECONDS for the whole run; 0: none
  std::string progress = "auto";  // auto, bar, plain or none

  // The modes in place of a load.
  bool listPorts = false;
  bool check = false;
  std::string read;  // ADDR:LEN as written; empty: no read
  std::string out;   // the file of --read
  bool eraseOnly = false;
  bool verifyOnly = false;
  bool identify = false;  // --identify: connect and say what answered, change nothing
  bool dryRun = false;    // --dry-run: the load up to just before the erase

  // -v: what the loader decides as it goes; -vv: each frame's summary too.
  int verbose = 0;
};

// Parses the command line into `options`. An exit status when the program
// ends here: 0 after --help or --version, kExitUsage after CLI11 refused the
// line (its message already on stderr).
std::optional<int> ParseCliOptions(int argc, char** argv, CliOptions& options);

}  // namespace vadra::cli
