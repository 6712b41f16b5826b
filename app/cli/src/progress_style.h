#pragma once
// How a run shows progress: a bar redrawn in place, plain lines at each
// tenth, or nothing. `auto` draws the bar only on a terminal that can take
// cursor movements: a lab runner's or a CI log's pty sets TERM=dumb or none.
#include <cstdint>
#include <string>

namespace vadra::cli {

enum class ProgressStyle : uint8_t { kBar, kPlain, kNone };

// `choice` is --progress as given (auto, bar, plain or none); `terminal`
// says whether the stream the lines go to is a terminal; `term` is $TERM,
// null when unset.
ProgressStyle ProgressStyleFor(const std::string& choice, bool terminal, const char* term);

}  // namespace vadra::cli
