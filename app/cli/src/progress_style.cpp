/*
 * Picks the progress style: a style named outright wins even off a terminal, and any other text is
 * settled by the terminal and its type.
 */
#include "progress_style.h"

#include <cstring>

namespace vadra::cli {

ProgressStyle ProgressStyleFor(const std::string& choice, bool terminal, const char* term) {
  if (choice == "bar") return ProgressStyle::kBar;
  if (choice == "plain") return ProgressStyle::kPlain;
  if (choice == "none") return ProgressStyle::kNone;
  const bool drawable = term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
  return terminal && drawable ? ProgressStyle::kBar : ProgressStyle::kPlain;
}

}  // namespace vadra::cli
