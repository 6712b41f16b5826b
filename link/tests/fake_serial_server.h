#pragma once
// A serial server for tests on 127.0.0.1: one connection at a time, the
// Telnet greeting with serial port control, answers to the client's port
// commands as told, and a record of the data and commands it received.
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "telnet_codec.h"

namespace vadra::test {

struct FakeServerBehaviour {
  bool greet = true;            // send the greeting (DO COM-PORT-OPTION, ...)
  bool refusePortControl = false;  // greet with DONT COM-PORT-OPTION instead
  // Per command: the value answered instead of the one asked; nullopt for
  // no answer at all. Commands not listed are answered with their value.
  std::map<uint8_t, std::optional<uint32_t>> answers;
  telnet::Bytes afterGreeting;  // raw bytes sent right after the greeting
  bool closeAfterGreeting = false;
};


class FakeSerialServer {
 public:
  using Behaviour = FakeServerBehaviour;

  explicit FakeSerialServer(Behaviour behaviour = {});
  ~FakeSerialServer();
  FakeSerialServer(const FakeSerialServer&) = delete;
  FakeSerialServer& operator=(const FakeSerialServer&) = delete;

  uint16_t Port() const { return port_; }
  std::string Name() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

  // Raw bytes to the connected client (escape data with AppendEscaped).
  void SendRaw(const telnet::Bytes& bytes);
  // Ends the connection as a server that went away does.
  void Drop();

  // What came, waited for up to `bound` until `ready` holds on it.
  struct Seen {
    telnet::Bytes raw;   // every byte as received
    telnet::Bytes data;  // the data, undoubled
    std::vector<std::pair<uint8_t, uint32_t>> commands;  // port commands: code, value
  };
  Seen WaitFor(const std::function<bool(const Seen&)>& ready,
               std::chrono::milliseconds bound = std::chrono::seconds(2));

 private:
  void Serve();
  void Handle(int fd, const telnet::Event& e);

  Behaviour behaviour_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int clientFd_ = -1;
  Seen seen_;
};

}  // namespace vadra::test
