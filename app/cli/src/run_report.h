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

// The --json document of a run.
std::string RunJson(const std::vector<BoardOutcome>& rows, int kind, const std::string& rom, int exitStatus);

}  // namespace vadra::cli
