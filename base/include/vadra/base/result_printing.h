#pragma once
// Results as a failed test comparison prints them: "ok 1" (the value's
// number), or "failed 3: no answer to the wake-up" (the code's number and
// the reason).
#include <ostream>
#include <type_traits>

#include "vadra/base/result.h"

namespace vadra {

template <typename T, typename Code>
void PrintTo(const Result<T, Code>& r, std::ostream* os) {
  if (!r.ok()) {
    *os << "failed " << static_cast<int>(r.code());
    if (!r.reason().empty()) *os << ": " << r.reason();
  } else {
    *os << "ok";
    if constexpr (std::is_enum_v<T>) *os << ' ' << static_cast<int>(r.value());
  }
}

}  // namespace vadra
