#pragma once
// What a run tells at its end: the summary table of the boards, its exit
// status, and the machine-readable document of --json.
#include <string>
#include <vector>

#include "board_run.h"

namespace vadra::cli {

// One word for each way a load can end ("done", "no-connection", ...).
const char* OutcomeName(LoadOutcome outcome);

// The table: one row per board (port, outcome, bytes, time), as text.
std::string SummaryTable(const std::vector<BoardOutcome>& rows);

// 0 when every board completed (and there was one), else the exit status of
// the first row that did not.
int RunExitStatus(const std::vector<BoardOutcome>& rows);

// What the --json document says of the run as a whole.
struct RunFacts {
  std::string mode;       // "load", "read", "erase-only", "verify-only", "check"
  int kind = 0;
  std::string rom;        // the ROM file as named
  bool romUsed = false;   // the mode reads the ROM file
  std::string startedAt;  // UTC, ISO 8601 ("2027-01-03T00:12:34Z")
  int exitStatus = 0;
  bool timedOut = false;  // --timeout ended the run
  std::string error;      // the run was refused before any board was spoken to: why
};

// The version of the --json document's layout (docs/result.schema.json):
// raised when a field changes its meaning or goes; new fields keep it.
inline constexpr int kResultSchemaVersion = 1;

// Now, as RunFacts::startedAt writes it.
std::string UtcNow();

// The --json document of a run.
std::string RunJson(const std::vector<BoardOutcome>& rows, const RunFacts& run);

// What --check found, for its --json document.
struct CheckFacts {
  bool ok = false;
  std::string text;  // the summary, or the faulty line
  std::vector<std::string> warnings;
};

// The --json document of --check: the run's fields, no boards, and "check".
std::string CheckJson(const RunFacts& run, const CheckFacts& check);

// Writes a --json document to FILE, or to stdout for "-". False (said on
// stderr) when FILE cannot be written.
bool WriteJsonDocument(const std::string& target, const std::string& doc);

}  // namespace vadra::cli
