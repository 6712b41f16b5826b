#include "cli_error.h"

#include <cstdio>

namespace vadra::cli {

void SayError(const std::string& text) { std::fprintf(stderr, "vadra-cli: %s\n", text.c_str()); }

}  // namespace vadra::cli
