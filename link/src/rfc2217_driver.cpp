// A remote port: a serial line served over TCP by a serial server that
// speaks Telnet with the COM-PORT-OPTION (RFC 2217). At the seam it behaves
// as the termios driver does: Write returns once the bytes are on the line,
// Read never waits, waits sleep in ppoll with the stop request's wake fd, and
// a dropped connection makes everything fail as "device ... is gone".
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "com_port_control.h"
#include "driver_texts.h"
#include "tcp_socket.h"
#include "telnet_codec.h"
#include "telnet_options.h"
#include "vadra/base/unique_fd.h"
#include "vadra/link/port_driver.h"
#include "vadra/link/port_names.h"
#include "vadra/link/stop.h"

namespace vadra {
namespace {

using namespace std::chrono_literals;
using telnet::Bytes;

constexpr std::chrono::milliseconds kConnectBound = 3s;
// For the server to agree to the port control and tell its current rate.
constexpr std::chrono::milliseconds kGreetingBound = 2s;
// For the answers to settings and purges. A server on the other side of a
// slow network still answers well within it.
constexpr std::chrono::milliseconds kReplyBound = 1s;
// A control command (break, purge) is a few bytes; the socket takes it at once
// unless the connection is stuck.
constexpr std::chrono::milliseconds kControlSendBound = 1s;

std::string ErrnoText(int e) { return std::strerror(e); }

// What a server said before it closed the connection ("Port already in
// use"), as printable text of bounded length.
std::string ServerText(const Bytes& data, size_t from) {
  std::string text;
  for (size_t i = from; i < data.size() && text.size() < 80; ++i) {
    const unsigned char c = data[i];
    if (std::isprint(c)) text += static_cast<char>(c);
    else if (!text.empty() && text.back() != ' ') text += ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Binary both ways (the line carries any byte, CR included, untranslated),
// no go-ahead either way, and the serial port control from us.
telnet::OptionTable NewOptionTable() {
  return telnet::OptionTable({telnet::kOptionBinary, telnet::kOptionSuppressGoAhead, telnet::kOptionComPort},
                             {telnet::kOptionBinary, telnet::kOptionSuppressGoAhead});
}

class Rfc2217Driver final : public PortDriver {
 public:
  explicit Rfc2217Driver(const StopRequest& stop) : stop_(stop), options_(NewOptionTable()) {}
  ~Rfc2217Driver() override {
    if (fd_) (void)Close();
  }

  Result<void, LinkError> Open(const std::string& device) override {
    name_ = ResolvePortName(device);
    const Result<RemotePortAddress, LinkError> address = ParseRfc2217Name(name_);
    if (!address) return address.failure();
    Result<UniqueFd, LinkError> fd = ConnectTcp(address->host, address->port, kConnectBound, stop_);
    if (!fd) return Fail(fd.code(), "cannot connect to " + name_ + ": " + fd.reason());
    fd_ = std::move(fd).value();
    // Nothing of an earlier connection carries over.
    decoder_ = telnet::Decoder();
    options_ = NewOptionTable();
    received_.clear();
    readAt_ = 0;
    outbox_.clear();
    pending_.fill(0);
    serverAnswersPurges_ = true;
    lineBusyUntil_ = {};
    lost_.clear();
    Result<void, LinkError> greeted = Greet();
    if (!greeted) fd_.Reset();
    return greeted;
  }

  Result<void, LinkError> Configure(const LineSettings& s) override {
    if (auto usable = Usable(); !usable) return usable;
    const auto parity = comport::ParityValue(s.parity);
    const auto stopSize = comport::StopSizeValue(s.stopBits);
    if (s.baudRate <= 0) {
      return Fail(LinkError::kSettingRefused, "rate " + std::to_string(s.baudRate) + " is not offered by " + name_);
    }
    if (s.dataBits < 5 || s.dataBits > 8 || !parity || !stopSize) {
      return Fail(LinkError::kSettingRefused, "character format " + std::to_string(s.dataBits) +
                                                  " data bits, parity " + std::to_string(s.parity) + ", stop code " +
                                                  std::to_string(s.stopBits) + " is not offered by " + name_);
    }
    constexpr std::array<comport::Command, 4> kSettings = {comport::kSetBaudRate, comport::kSetDataSize,
                                                           comport::kSetParity, comport::kSetStopSize};
    const std::array<uint32_t, 4> wanted = {static_cast<uint32_t>(s.baudRate), s.dataBits, *parity, *stopSize};
    for (comport::Command c : kSettings) Expect(c);
    if (auto sent = Send(comport::EncodeSettings(s), kControlSendBound); !sent) return sent;

    const int got = AwaitReplies(kSettings, SteadyClock::now() + kReplyBound);
    if (got < 0) return LostOrStopped("setting " + name_ + " stopped");
    // Read back as termios settings are: a value the server did not take, or
    // did not confirm, is a failed setting.
    static const char* const kWhat[] = {"rate", "data bits", "parity", "stop bits"};
    for (size_t i = 0; i < kSettings.size(); ++i) {
      const std::optional<uint32_t>& answer = answers_[kSettings[i]];
      if (!answer || *answer != wanted[i]) {
        return Fail(LinkError::kSettingRefused,
                    name_ + " did not take the " + kWhat[i] + " setting" + (answer ? "" : " (no answer)"));
      }
    }
    settings_ = s;
    return {};
  }

  Result<void, LinkError> Write(const uint8_t* data, size_t n, std::chrono::milliseconds bound) override {
    if (auto usable = Usable(); !usable) return usable;
    if (n == 0) return {};
    const SteadyClock::time_point start = SteadyClock::now();
    const SteadyClock::time_point until = start + bound;
    const size_t queuedBefore = outbox_.size();
    telnet::AppendEscaped(outbox_, data, n);
    const size_t escaped = outbox_.size() - queuedBefore;
    if (auto sent = SendQueued(until); !sent) {
      if (!sent.reason().empty()) return sent;
      const size_t left = std::min(escaped, outbox_.size());
      return TimedOut(n - std::min(n, left), n, bound);
    }
    // The server's own UART cannot be seen from here: the bytes count as on
    // the line once the time to send them at the current rate has passed, so
    // a rate change, purge or answer wait that follows starts as it would
    // after a termios drain.
    lineBusyUntil_ = std::max(lineBusyUntil_, start) + LineTime(n);
    const SteadyClock::time_point wakeAt = std::min(lineBusyUntil_, until);
    if (!stop_.PauseFor(std::chrono::duration_cast<std::chrono::microseconds>(wakeAt - SteadyClock::now()))) {
      return WriteStopped();
    }
    if (lineBusyUntil_ > until) {
      const auto left = lineBusyUntil_ - until;
      const auto perChar = std::max<SteadyClock::duration>(LineTime(1), SteadyClock::duration(1));
      return TimedOut(n - std::min<size_t>(n, static_cast<size_t>(left / perChar)), n, bound);
    }
    return {};
  }

  size_t Read(uint8_t* dest, size_t max) override {
    if (!fd_ || max == 0) return 0;
    if (Buffered() < max && lost_.empty()) Pump();
    const size_t n = std::min(max, Buffered());
    std::copy_n(received_.begin() + static_cast<std::ptrdiff_t>(readAt_), n, dest);
    readAt_ += n;
    if (readAt_ == received_.size()) {
      received_.clear();
      readAt_ = 0;
    }
    return n;
  }

  bool WaitReadable(std::chrono::microseconds bound) override {
    const SteadyClock::time_point until = SteadyClock::now() + bound;
    if (Buffered() > 0) return true;
    while (fd_ && lost_.empty()) {
      const int w = WaitSocket(fd_.Get(), POLLIN, until, stop_);
      if (w <= 0) return false;  // the bound, or a stop request
      Pump();
      if (Buffered() > 0) return true;
    }
    // Gone: the socket would report that at once, every time, and a caller's
    // loop would spin. Sleep out the bound instead.
    stop_.PauseFor(std::chrono::duration_cast<std::chrono::microseconds>(until - SteadyClock::now()));
    return false;
  }

  Result<void, LinkError> Purge(bool input, bool output) override {
    if (!fd_) return NoPort();
    if (!lost_.empty()) return Fail(LinkError::kLineLost, lost_);
    if (!input && !output) return {};
    const uint8_t which = input && output ? comport::kPurgeBoth
                          : input         ? comport::kPurgeReceived
                                          : comport::kPurgeTransmit;
    // Bytes the server had sent before it purged are still on their way:
    // waiting for its answer (which comes after them) drops them too. A
    // server that never answers a purge is not waited for again.
    const bool await = input && serverAnswersPurges_;
    if (await) Expect(comport::kPurgeData);
    if (auto sent = Send(comport::Encode(comport::kPurgeData, which), kControlSendBound); !sent) return sent;
    if (await) {
      const int got = AwaitReplies(std::array{comport::kPurgeData}, SteadyClock::now() + kReplyBound);
      if (got < 0) return LostOrStopped("purge of " + name_ + " stopped");
      if (got == 0) serverAnswersPurges_ = false;
    }
    if (input) {
      received_.clear();
      readAt_ = 0;
    }
    if (output) lineBusyUntil_ = SteadyClock::now();
    return {};
  }

  Result<void, LinkError> SetBreak(bool on) override {
    if (!fd_) return NoPort();
    if (!lost_.empty()) return Fail(LinkError::kLineLost, lost_);
    // Not waited for: a server on a line without break support may not answer.
    return Send(comport::Encode(comport::kSetControl, on ? comport::kBreakOn : comport::kBreakOff), kControlSendBound);
  }

  Result<void, LinkError> Close() override {
    if (!fd_) return NoPort();
    if (lost_.empty()) {
      // Unread bytes at close would make the kernel reset the connection,
      // and the server might lose the last bytes sent: read them away first.
      ::shutdown(fd_.Get(), SHUT_WR);
      uint8_t scrap[512];
      while (::recv(fd_.Get(), scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
      }
    }
    outbox_.clear();
    received_.clear();
    readAt_ = 0;
    if (!fd_.Reset()) return Fail(LinkError::kIoFailed, ErrnoText(errno));
    return {};
  }

  bool Lost() const override { return !lost_.empty(); }
  std::string LossReason() const override { return lost_; }

 private:
  size_t Buffered() const { return received_.size() - readAt_; }

  // The Telnet greeting: our options offered, the server's agreement to the
  // port control, and its answer to a request for its current rate, which
  // shows that the port behind it is ours (a server whose port is taken
  // agrees, then says so and closes).
  Result<void, LinkError> Greet() {
    const SteadyClock::time_point until = SteadyClock::now() + kGreetingBound;
    const std::string within = " within " + std::to_string(kGreetingBound.count() / 1000) + " s";
    outbox_ = options_.Offer();
    if (auto sent = SendQueued(until); !sent) return GreetingFailed(sent.failure());
    while (!options_.OursOn(telnet::kOptionComPort)) {
      if (options_.OursRefused(telnet::kOptionComPort)) {
        return Fail(LinkError::kServerRefused, name_ + " refused serial port control (no COM-PORT-OPTION)");
      }
      const int w = WaitSocket(fd_.Get(), POLLIN, until, stop_);
      if (w < 0) return GreetingFailed(Fail(LinkError::kStopped));
      if (w == 0) {
        return Fail(LinkError::kServerRefused,
                    name_ + " did not agree to serial port control (no COM-PORT-OPTION" + within + ")");
      }
      Pump();
      if (!lost_.empty()) return GreetingFailed(Fail(LinkError::kLineLost));
    }
    Expect(comport::kSetBaudRate);
    if (auto sent = Send(comport::Encode(comport::kSetBaudRate, 0), kControlSendBound); !sent) {
      return GreetingFailed(sent.failure());
    }
    const int got = AwaitReplies(std::array{comport::kSetBaudRate}, until);
    if (got > 0) return {};
    if (got == 0) return Fail(LinkError::kServerRefused, name_ + " did not answer a request for its rate" + within);
    return GreetingFailed(Fail(LinkError::kStopped));
  }

  // A stop, a lost connection (with what the server said before it closed:
  // a server whose port is taken says so) or a send that timed out
  // (`failure`), as the reason the open failed.
  Failure<LinkError> GreetingFailed(Failure<LinkError> failure) const {
    if (!lost_.empty()) {
      const std::string said = ServerText(received_, readAt_);
      return Fail(LinkError::kServerRefused,
                  "cannot connect to " + name_ + ": " + lostWhy_ + (said.empty() ? "" : " (" + said + ")"));
    }
    if (stop_.Requested()) return Fail(LinkError::kStopped, "opening " + name_ + " stopped");
    if (failure.reason.empty()) {
      return Fail(LinkError::kUnreachableHost, "cannot connect to " + name_ + ": the greeting could not be sent");
    }
    return failure;
  }

  void Expect(comport::Command c) {
    ++pending_[c];
    answers_[c].reset();
  }

  // Until the answers to `commands` came: 1; 0 when `until` passed first;
  // -1 on a stop request or a lost connection. Answers still missing then are
  // given up, so a server that leaves one request unanswered does not hold
  // every later wait to its bound.
  int AwaitReplies(std::span<const comport::Command> commands, SteadyClock::time_point until) {
    int result = 1;
    for (;;) {
      if (!lost_.empty()) {
        result = -1;
        break;
      }
      if (std::all_of(commands.begin(), commands.end(), [&](comport::Command c) { return pending_[c] == 0; })) break;
      const int w = WaitSocket(fd_.Get(), POLLIN, until, stop_);
      if (w <= 0) {
        result = w;
        break;
      }
      Pump();
    }
    for (comport::Command c : commands) pending_[c] = 0;
    return result;
  }

  // Reads what the socket holds, without waiting: data into the buffer,
  // Telnet commands answered or noted.
  void Pump() {
    uint8_t chunk[4096];
    for (int round = 0; round < 16 && lost_.empty(); ++round) {
      const ssize_t r = ::recv(fd_.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (r < 0) return NoteLost(ErrnoText(errno));
      if (r == 0) return NoteLost("connection closed by the server");
      QuickAck();
      events_.clear();
      decoder_.Feed(chunk, static_cast<size_t>(r), received_, events_);
      for (const telnet::Event& e : events_) Handle(e);
      if (static_cast<size_t>(r) < sizeof chunk) return;
    }
  }

  // A server that leaves Nagle's algorithm on holds a short reply's second
  // segment until our acknowledgement, which the kernel would delay by up to
  // 40 ms: a board's answer split in two would take that long. The kernel
  // drops the quick mode again by itself, so it is asked for after every read.
  void QuickAck() {
#ifdef TCP_QUICKACK
    const int one = 1;
    ::setsockopt(fd_.Get(), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#endif
  }

  void Handle(const telnet::Event& e) {
    if (e.kind == telnet::Event::Kind::kNegotiation) {
      options_.Receive(e.code, e.option, outbox_);
      SendSome();
      return;
    }
    // Answers nobody waits for (to a break, or a late one of a setting that
    // timed out) and the line and modem state notifications are dropped.
    const std::optional<comport::Reply> reply = comport::DecodeReply(e);
    if (!reply || pending_[reply->command] == 0) return;
    if (--pending_[reply->command] == 0) answers_[reply->command] = reply->value;
  }

  // Hands the socket what it takes now; false once the connection is lost.
  bool SendSome() {
    while (!outbox_.empty() && lost_.empty()) {
      const ssize_t w = ::send(fd_.Get(), outbox_.data(), outbox_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) {
        outbox_.erase(outbox_.begin(), outbox_.begin() + w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      NoteLost(w < 0 && errno != EPIPE ? ErrnoText(errno) : "connection closed by the server");
    }
    return lost_.empty();
  }

  // Sends everything queued by `until`, reading what comes meanwhile. Fails
  // as a loss or a stop, or as kTimedOut without a reason, for the caller to
  // say what did not go.
  Result<void, LinkError> SendQueued(SteadyClock::time_point until) {
    while (SendSome() && !outbox_.empty()) {
      short revents = 0;
      const int w = WaitSocket(fd_.Get(), POLLOUT | POLLIN, until, stop_, &revents);
      if (w < 0) return WriteStopped();
      if (w == 0) return Fail(LinkError::kTimedOut);
      if (revents & (POLLIN | POLLHUP | POLLERR)) Pump();
    }
    if (!lost_.empty()) return Fail(LinkError::kLineLost, lost_);
    return {};
  }

  Result<void, LinkError> Send(const Bytes& bytes, std::chrono::milliseconds bound) {
    outbox_.insert(outbox_.end(), bytes.begin(), bytes.end());
    Result<void, LinkError> sent = SendQueued(SteadyClock::now() + bound);
    if (sent || !sent.reason().empty()) return sent;
    return Fail(LinkError::kTimedOut,
                "write to " + name_ + " timed out after " + std::to_string(bound.count()) + " ms");
  }

  SteadyClock::duration LineTime(size_t n) const { return detail::LineTime(n, settings_); }

  Result<void, LinkError> Usable() const { return detail::PortUsable(bool(fd_), name_, lost_); }

  Failure<LinkError> NoPort() const { return Fail(LinkError::kNotOpen, detail::NotOpenText(name_)); }

  // A wait for the server's answers that ended early: the loss, or else the
  // stop request (`stopped` says what it stopped).
  Failure<LinkError> LostOrStopped(std::string stopped) const {
    return lost_.empty() ? Fail(LinkError::kStopped, std::move(stopped)) : Fail(LinkError::kLineLost, lost_);
  }

  Failure<LinkError> WriteStopped() const { return Fail(LinkError::kStopped, "write to " + name_ + " stopped"); }

  void NoteLost(const std::string& why) {
    lostWhy_ = why;
    lost_ = detail::GoneText(name_, why);
    outbox_.clear();
  }

  Failure<LinkError> TimedOut(size_t done, size_t n, std::chrono::milliseconds bound) const {
    return Fail(LinkError::kTimedOut, detail::WriteTimedOutText(name_, done, n, bound));
  }

  const StopRequest& stop_;
  UniqueFd fd_;
  std::string name_;
  telnet::Decoder decoder_;
  telnet::OptionTable options_;
  std::vector<telnet::Event> events_;
  Bytes received_;  // data not yet read, from readAt_ on
  size_t readAt_ = 0;
  Bytes outbox_;    // bytes for the socket, in order: data and commands
  // Per command: answers still to come, and the value of the last one.
  std::array<uint32_t, comport::kLastCommand + 1> pending_{};
  std::array<std::optional<uint32_t>, comport::kLastCommand + 1> answers_{};
  bool serverAnswersPurges_ = true;
  SteadyClock::time_point lineBusyUntil_{};
  LineSettings settings_{};
  std::string lost_;
  std::string lostWhy_;
};

}  // namespace

std::unique_ptr<PortDriver> MakeRfc2217Driver(const StopRequest& stop) {
  return std::make_unique<Rfc2217Driver>(stop);
}

}  // namespace vadra
