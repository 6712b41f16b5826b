#pragma once
#include <cstdint>

#include "vadra/link/line_settings.h"

namespace vadra {

// Owns the process-wide port: construction opens row `portIndex` of
// portNames (a failure is not reported here: writes then fail and reads
// deliver nothing), destruction closes it. Only one may exist at a time.
class SerialIO {
 public:
  explicit SerialIO(int32_t portIndex);
  virtual ~SerialIO();
  SerialIO(const SerialIO&) = delete;
  SerialIO& operator=(const SerialIO&) = delete;

  uint8_t ApplySettings(LineSettings s);
  int GetSettings(LineSettings& out) const;
  void SetReceiveDeadline(int32_t tenths);

  LineSettings settings = kDefaultLineSettings;
  int32_t receiveDeadline = 0;
  int32_t portIndex = 0;
};

}  // namespace vadra
