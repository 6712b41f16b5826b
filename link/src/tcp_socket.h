#pragma once
// A TCP stream for a remote port: connecting within a bound, and the one
// wait every socket wait goes through (ppoll with the stop request's wake fd).
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "vadra/base/unique_fd.h"
#include "vadra/link/link_error.h"
#include "vadra/link/stop.h"

namespace vadra {

using SteadyClock = std::chrono::steady_clock;

// Sleeps until `fd` reports one of `events` (its revents go to `revents`),
// `until` passes, or `stop` stands: 1, 0 and -1. An error or hang-up on the
// socket counts as an event, for the call that follows to report.
int WaitSocket(int fd, short events, SteadyClock::time_point until, const StopRequest& stop,
               short* revents = nullptr);

// Connects to `host`:`port` (every address the name has, IPv4 or IPv6, in
// turn) within `bound`; the socket comes back non-blocking with Nagle's delay
// off. Fails as kUnreachableHost ("Connection refused", "unknown host ...",
// "no answer within 3 s") or kStopped ("stopped").
Result<UniqueFd, LinkError> ConnectTcp(const std::string& host, uint16_t port, std::chrono::milliseconds bound,
                                       const StopRequest& stop);

}  // namespace vadra
