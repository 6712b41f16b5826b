#pragma once
// The command line as the windows read it.
#include <string>

namespace vadra {

// The argument text of a command line: what follows the program name and the
// blanks after it, the arguments joined by single blanks.
std::string ArgumentText(int argc, char** argv);

}  // namespace vadra
