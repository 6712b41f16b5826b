/*
 * Plays a Telnet serial server for one client at a time, on a thread of its own. The constructor
 * listens and starts Serve, which polls either the listening socket or the current client,
 * together with an eventfd that the destructor writes to end it. What the client sends is decoded
 * and recorded in seen_, and Handle answers the port commands. The test's thread shares clientFd_
 * and seen_ with Serve under mutex_, and WaitFor sleeps on changed_ until the record is as wanted.
 */
#include "fake_serial_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "com_port_control.h"

namespace vadra::test {

using namespace telnet;

FakeSerialServer::FakeSerialServer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in the address is 0, so the kernel picks a free one at bind and getsockname reads it
  // back.
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listenFd_, 4) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1";
    return;
  }
  port_ = ntohs(a.sin_port);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { Serve(); });
}

FakeSerialServer::~FakeSerialServer() {
  // Without a successful listen there is no thread to end. The join comes before the closes, so
  // Serve cannot poll a descriptor already closed.
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
  }
  if (clientFd_ >= 0) ::close(clientFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (listenFd_ >= 0) ::close(listenFd_);
}

void FakeSerialServer::SendRaw(const Bytes& bytes) {
  std::lock_guard lock(mutex_);
  if (clientFd_ >= 0) [[maybe_unused]] ssize_t r = ::send(clientFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void FakeSerialServer::Drop() {
  std::lock_guard lock(mutex_);
  // Only shut down, not closed: Serve's recv then returns 0, and Serve closes the descriptor
  // itself.
  if (clientFd_ >= 0) ::shutdown(clientFd_, SHUT_RDWR);
}

FakeSerialServer::Seen FakeSerialServer::WaitFor(const std::function<bool(const Seen&)>& ready,
                                                 std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  // The predicate runs with mutex_ held, so it must not call SendRaw or Drop, which lock it too.
  // At the bound the record is returned as it stands, and the caller has to check it.
  changed_.wait_for(lock, bound, [&] { return ready(seen_); });
  return seen_;
}

void FakeSerialServer::Serve() {
  Decoder decoder;
  uint8_t chunk[4096];
  for (;;) {
    int client = -1;
    {
      std::lock_guard lock(mutex_);
      client = clientFd_;
    }
    // While a client is connected the listening socket is not polled, so a second connection waits
    // in the backlog.
    pollfd fds[2] = {{client >= 0 ? client : listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (client < 0) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // A sequence cut off with the last connection must not run on into this one. seen_ is not
      // reset and spans connections.
      decoder = Decoder();
      Bytes greeting;
      if (behaviour_.greet) {
        greeting = {kIac, kWill, 3, kIac, kDo, 3, kIac, kDo, 0, kIac, kWill, 0, kIac,
                    behaviour_.refusePortControl ? kDont : kDo, 44};
      }
      greeting.insert(greeting.end(), behaviour_.afterGreeting.begin(), behaviour_.afterGreeting.end());
      [[maybe_unused]] ssize_t r = ::send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
      if (behaviour_.closeAfterGreeting) {
        // As a server closes that has said its piece: its end first, then
        // what the client still sends read away until the client closes too.
        ::shutdown(fd, SHUT_WR);
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 2000) > 0 && ::recv(fd, chunk, sizeof chunk, 0) > 0) {
        }
        ::close(fd);
        continue;
      }
      // The client is published only after its greeting went out, so SendRaw cannot get ahead of
      // it.
      std::lock_guard lock(mutex_);
      clientFd_ = fd;
      continue;
    }
    const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
    if (n <= 0) {
      // Closed and reset under one lock, so SendRaw and Drop cannot use a descriptor number that
      // is already closed.
      std::lock_guard lock(mutex_);
      ::close(clientFd_);
      clientFd_ = -1;
      continue;
    }
    Bytes data;
    std::vector<Event> events;
    decoder.Feed(chunk, static_cast<size_t>(n), data, events);
    {
      std::lock_guard lock(mutex_);
      seen_.raw.insert(seen_.raw.end(), chunk, chunk + n);
      seen_.data.insert(seen_.data.end(), data.begin(), data.end());
    }
    // Handle locks mutex_ itself, so it runs outside the lock above. Waiters are notified once all
    // commands of the chunk are recorded.
    for (const Event& e : events) Handle(client, e);
    changed_.notify_all();
  }
}

void FakeSerialServer::Handle(int fd, const Event& e) {
  if (e.kind != Event::Kind::kSubnegotiation || e.option != kOptionComPort || e.payload.empty()) return;
  const uint8_t code = e.payload[0];
  uint32_t value = 0;
  // Most significant byte first: the bytes 00 00 96 00 give 0x9600, which is 38400.
  for (size_t i = 1; i < e.payload.size(); ++i) value = value << 8 | e.payload[i];
  {
    std::lock_guard lock(mutex_);
    seen_.commands.emplace_back(code, value);
  }
  const auto told = behaviour_.answers.find(code);
  // Listed without a value means silence, though the command is already recorded; listed with a
  // value sends that one, and an unlisted command gets its own value back.
  if (told != behaviour_.answers.end() && !told->second) return;
  const uint32_t answer = told != behaviour_.answers.end() ? *told->second : value;
  const Bytes reply = comport::Encode(static_cast<comport::Command>(code), answer);
  Bytes wire = reply;
  wire[3] = static_cast<uint8_t>(code + comport::kReplyOffset);  // IAC SB 44 <code>
  [[maybe_unused]] ssize_t r = ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
}

}  // namespace vadra::test
