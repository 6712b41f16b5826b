#pragma once
// The command line as the windows read it.
#include <string>
#include <vector>

namespace vadra {

// The argument text of a command line: what follows the program name and the
// blanks after it, the arguments joined by single blanks.
std::string ArgumentText(int argc, char** argv);

// What the windows' program answers before any window exists (so that it
// needs no display): the first -h or --help, or --version, among `args`
// (the program's name first) decides.
enum class EarlyAnswer { None, Help, Version };
EarlyAnswer AnswerBeforeWindows(const std::vector<std::string>& args);

}  // namespace vadra
