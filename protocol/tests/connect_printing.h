#pragma once
// Connect results as gtest prints them on a failed comparison: the code's
// number and, when there is one, the reason.
#include <ostream>

#include "vadra/protocol/connect.h"

namespace vadra {

inline void PrintTo(ConnectCode code, std::ostream* os) { *os << static_cast<int>(code); }

inline void PrintTo(const ConnectResult& r, std::ostream* os) {
  *os << r.value();
  if (!r.reason.empty()) *os << " (" << r.reason << ")";
}

}  // namespace vadra
