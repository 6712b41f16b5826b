// Which driver a port name gets. The name is resolved first, so a COM name
// whose VADRA_COMn holds an rfc2217:// address opens the remote port.
#include "vadra/link/port_driver.h"
#include "vadra/link/port_names.h"

namespace vadra {

PortDriverFactory DefaultPortDriverFactory() {
  return [](const std::string& name, const StopRequest& stop) {
    if (IsRfc2217Name(ResolvePortName(name))) return MakeRfc2217Driver(stop);
#ifdef _WIN32
    return MakeWin32Driver(stop);
#else
    return MakeTermiosDriver(stop);
#endif
  };
}

}  // namespace vadra
