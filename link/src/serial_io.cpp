#include "vadra/link/serial_io.h"

#include <algorithm>
#include <string>

#include "port_internal.h"
#include "vadra/link/port.h"
#include "vadra/link/port_names.h"

namespace vadra {
namespace {

// The port functions take the codes as bytes; a wider value must not wrap
// into a valid code (257 into odd parity), so it saturates into an invalid one.
uint8_t Code(uint16_t v) { return static_cast<uint8_t>(std::min<uint16_t>(v, 0xFF)); }

}  // namespace

SerialIO::SerialIO(int32_t index) : settings(kDefaultLineSettings), portIndex(index) {
  constexpr int32_t kRows = static_cast<int32_t>(std::size(portNames));
  if (portIndex >= 0 && portIndex < kRows) {
    OpenPort(portNames[portIndex], settings.baudRate, Code(settings.parity), Code(settings.dataBits),
             Code(settings.stopBits));
  } else {
    FailOpen("no port with index " + std::to_string(portIndex));
  }
  receiveDeadline = 0;
}

SerialIO::~SerialIO() { ClosePort(); }

uint8_t SerialIO::ApplySettings(LineSettings s) {
  settings = s;
  return SetLineSettings(s.baudRate, Code(s.parity), Code(s.dataBits), Code(s.stopBits));
}

int SerialIO::GetSettings(LineSettings& out) const {
  out = settings;
  return 0;
}

void SerialIO::SetReceiveDeadline(int32_t tenths) { receiveDeadline = tenths; }

}  // namespace vadra
