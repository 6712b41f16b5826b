#include "tcp_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace vadra {

namespace {

// A time already past becomes zero, because ppoll rejects a negative timeout; 1.5 s becomes 1 s
// and 500000000 ns.
timespec ToTimespec(SteadyClock::duration d) {
  if (d.count() < 0) d = SteadyClock::duration::zero();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - s);
  return timespec{static_cast<time_t>(s.count()), static_cast<long>(ns.count())};
}

struct AddrInfoFree {
  void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};

}  // namespace

int WaitSocket(int fd, short events, SteadyClock::time_point until, const StopRequest& stop,
               short* revents) {
  for (;;) {
    // Tested on every pass and ahead of the clock, so a stop wins over a bound that has also run
    // out.
    if (stop.Requested()) return -1;
    pollfd fds[2] = {{fd, events, 0}, {stop.WakeFd(), POLLIN, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    const SteadyClock::time_point now = SteadyClock::now();
    if (now >= until) return 0;
    // Without a wake fd the stop is still seen every 50 ms.
    const SteadyClock::duration left =
        count == 2 ? until - now : std::min<SteadyClock::duration>(until - now, std::chrono::milliseconds(50));
    const timespec ts = ToTimespec(left);
    const int r = ::ppoll(fds, count, &ts, nullptr);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return 0;
    if (count == 2 && (fds[1].revents & POLLIN)) return -1;
    if (fds[0].revents != 0) {
      if (revents) *revents = fds[0].revents;
      return 1;
    }
  }
}

Result<UniqueFd, LinkError> ConnectTcp(const std::string& host, uint16_t port, std::chrono::milliseconds bound,
                                       const StopRequest& stop) {
  const auto unreachable = [](std::string why) { return Fail(LinkError::kUnreachableHost, std::move(why)); };
  const SteadyClock::time_point until = SteadyClock::now() + bound;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int g = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (g != 0) {
    return unreachable("unknown host " + host + " (" + (g == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(g)) +
                       ")");
  }
  std::unique_ptr<addrinfo, AddrInfoFree> list(found);

  std::string reason;  // the first address's failure
  for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd) {
      if (reason.empty()) reason = std::strerror(errno);
      continue;
    }
    int err = 0;
    if (::connect(fd.Get(), a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        const int w = WaitSocket(fd.Get(), POLLOUT, until, stop);
        if (w < 0) return Fail(LinkError::kStopped, "stopped");
        if (w == 0) return unreachable("no answer within " + std::to_string((bound.count() + 999) / 1000) + " s");
        socklen_t len = sizeof err;
        if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      }
    }
    if (err != 0) {
      if (reason.empty()) reason = std::strerror(err);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
  if (reason.empty()) reason = "no address for " + host;
  return unreachable(std::move(reason));
}

}  // namespace vadra
