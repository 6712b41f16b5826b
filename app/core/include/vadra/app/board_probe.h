#pragma once
// Whether a board answers on a port, asked as the connect stage asks it:
// the kind's wake-up with the connect's own waits, and nothing after it (no
// register set-up, no download), so the board rests where its boot firmware
// waits for the next connect.
#include <string>

#include "vadra/link/stop.h"
#include "vadra/protocol/board_link.h"

namespace vadra {

enum class ProbeAnswer : uint8_t {
  kAnswered,  // the boot firmware (or a monitor at 9600) answered the wake-up
  kSilent,    // the port opened, nothing answered
  kUnusable,  // the port could not be opened (missing, in use, ...): the reason says why
};

struct ProbeResult {
  ProbeAnswer answer = ProbeAnswer::kSilent;
  std::string reason;
};

// Opens the settings' port, wakes the board and closes the port again.
ProbeResult ProbeForBoard(const BoardLinkSettings& settings, const StopRequest& stop);

}  // namespace vadra
