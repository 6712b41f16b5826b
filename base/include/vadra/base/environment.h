#pragma once
// Sets (or, with nullptr, removes) an environment variable of this process.
// On Windows an empty value removes the variable, as the C library there
// keeps no empty ones.
#include <cstdlib>
#include <string>

namespace vadra {

inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value != nullptr ? value : "");
#else
  if (value == nullptr) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
#endif
}

}  // namespace vadra
