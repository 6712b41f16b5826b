#pragma once
// How vadra-cli says an error: one line on stderr, "vadra-cli: <text>".
#include <string>

#include "exit_codes.h"
#include "vadra/base/result.h"

namespace vadra::cli {

void SayError(const std::string& text);

// Says the failure's reason and gives its exit status.
template <typename T>
int ExitWith(const Result<T, ExitCode>& failed) {
  SayError(failed.reason());
  return failed.code();
}

}  // namespace vadra::cli
