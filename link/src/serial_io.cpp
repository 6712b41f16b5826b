#include "vadra/link/serial_io.h"

#include <algorithm>

namespace vadra {
namespace {

// The port functions take the codes as bytes; a wider value must not wrap
// into a valid code (257 into odd parity), so it saturates into an invalid one.
uint8_t Code(uint16_t v) { return static_cast<uint8_t>(std::min<uint16_t>(v, 0xFF)); }

}  // namespace

SerialIO::SerialIO(const std::string& name, PortDriverFactory factory, const StopRequest& stop)
    : port(std::move(factory), stop), settings(kDefaultLineSettings), portName(name) {
  opened = port.OpenPort(portName, settings.baudRate, Code(settings.parity), Code(settings.dataBits),
                         Code(settings.stopBits))
               .ok();
  receiveDeadline = 0;
}

SerialIO::~SerialIO() { (void)port.ClosePort(); }  // nobody is left to tell of a failed close

Result<void, LinkError> SerialIO::ApplySettings(LineSettings s) {
  settings = s;
  return port.SetLineSettings(s.baudRate, Code(s.parity), Code(s.dataBits), Code(s.stopBits));
}

int SerialIO::GetSettings(LineSettings& out) const {
  out = settings;
  return 0;
}

void SerialIO::SetReceiveDeadline(int32_t tenths) { receiveDeadline = tenths; }

}  // namespace vadra
