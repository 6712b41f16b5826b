#include "vadra/look/argument_text.h"

namespace vadra {

std::string ArgumentText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  const auto first = text.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first);
}

EarlyAnswer AnswerBeforeWindows(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-h" || args[i] == "--help") return EarlyAnswer::Help;
    if (args[i] == "--version") return EarlyAnswer::Version;
  }
  return EarlyAnswer::None;
}

}  // namespace vadra
