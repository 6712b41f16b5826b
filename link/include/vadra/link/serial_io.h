#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "vadra/link/line_settings.h"
#include "vadra/link/link_error.h"
#include "vadra/link/port.h"

namespace vadra {

// Owns one open port: made only by a successful open (see OpenSerialIO in
// derived links), destroyed it closes the port. The line settings it last
// applied are kept beside it.
class SerialIO {
 public:
  // Opens `portName` at the default settings (38400 8O1) with `factory`.
  // `opened` tells whether the port opened and took those settings, and
  // port.LastPortError() why not; the links hand out only opened objects.
  SerialIO(const std::string& portName, PortDriverFactory factory, const StopRequest& stop);
  virtual ~SerialIO();
  SerialIO(const SerialIO&) = delete;
  SerialIO& operator=(const SerialIO&) = delete;

  // Keeps `s` as the link's settings even when the port refuses them.
  Result<void, LinkError> ApplySettings(LineSettings s);
  int GetSettings(LineSettings& out) const;
  void SetReceiveDeadline(int32_t tenths);

  const StopRequest& stop() const { return port.stop(); }

  SerialPort port;
  bool opened = false;
  LineSettings settings = kDefaultLineSettings;
  int32_t receiveDeadline = 0;
  std::string portName;
};

}  // namespace vadra
