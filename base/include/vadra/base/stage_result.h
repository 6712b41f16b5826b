#pragma once
// A stage's result: its code and, when it did not succeed, why, in a few words
// ("block at 0x000800: no answer"). Each stage has its own enum of codes; the
// numbers are the ones the load sequence and the exit status are built on.
#include <string>
#include <utility>

namespace vadra {

template <typename Code>
struct StageResult {
  Code code{};
  std::string reason;

  StageResult() = default;
  StageResult(Code c) : code(c) {}  // NOLINT: a bare code converts, a success needs no reason
  StageResult(Code c, std::string why) : code(c), reason(std::move(why)) {}

  int value() const { return static_cast<int>(code); }
  bool operator==(Code c) const { return code == c; }
};

}  // namespace vadra
