#pragma once
// Windows: the program's arguments in UTF-8, from the UTF-16 command line, so
// that file names outside the system's ANSI code page reach the loader whole.
#include <string>
#include <vector>

namespace vadra::cli {

class Utf8Arguments {
 public:
  Utf8Arguments();
  int Count() const { return static_cast<int>(pointers_.size()) - 1; }
  char** Argv() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace vadra::cli
