#pragma once
// Feeding a stream-frame reader from the monitor link's port.
#include <chrono>

#include "fast_frame.h"
#include "vadra/protocol/monitor_link.h"

namespace vadra {

// Waits up to `until` for bytes and feeds every byte there is to `reader`.
// False on a stop request or when the port is gone.
bool ReceiveStreamBytes(MonitorLink& link, StreamFrameReader& reader, std::chrono::steady_clock::time_point until);

}  // namespace vadra
