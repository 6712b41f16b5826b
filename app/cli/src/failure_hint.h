#pragma once
// What an operator reads when a board's run fails: the failure in words,
// and one hint line where a cause is likely. Result codes stay out of it
// (they are in --json and --trace).
#include <string>

#include "vadra/app/loader_view.h"

namespace vadra::cli {

struct FailureContext {
  std::string port;        // as the operator named it, or "the simulated line"
  int kind = 9;
  std::string rom;         // the ROM file as named
  std::string lastStatus;  // the status line the run ended on
};

// The failure line ("no answer from the target on /dev/ttyUSB0"), or empty
// for a run that did not fail (done or stopped).
std::string FailureText(const LoadReport& report, const FailureContext& context);

// "hint: ..." where a cause is likely, else empty.
std::string FailureHint(const LoadReport& report, const FailureContext& context);

}  // namespace vadra::cli
