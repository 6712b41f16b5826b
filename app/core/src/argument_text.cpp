/*
 * Joins the arguments after the program name with single spaces, then strips blanks and tabs from
 * the front.
 */
#include "vadra/app/argument_text.h"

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

}  // namespace vadra
