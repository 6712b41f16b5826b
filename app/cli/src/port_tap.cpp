/*
 * Records and counts port traffic without changing it. TapFactory wraps each driver the inner
 * factory makes in a TapDriver, which forwards every call and returns the inner result. On the way
 * it tells the shared PortTrace, which writes the transcript and counts bytes sent, and the
 * LineWatcher if one is set. The drivers hold the trace by reference.
 */
#include "port_tap.h"

#include <chrono>

#include "line_narrator.h"

namespace vadra::cli {

namespace {

// Seconds on the steady clock, so a change of the system time cannot bend the transcript's
// intervals; only differences have meaning.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Parity and stop bits are table indexes, with "?" for a value outside the table. 9600 baud, 8
// data bits, parity 2 and stop bits 0 read "9600 8E1".
std::string Format(const LineSettings& s) {
  static const char kParity[] = "NOEMS";
  static const char* const kStop[] = {"1", "1.5", "2"};
  return std::to_string(s.baudRate) + " " + std::to_string(s.dataBits) +
         (s.parity < 5 ? kParity[s.parity] : '?') + (s.stopBits < 3 ? kStop[s.stopBits] : "?");
}

class TapDriver : public PortDriver {
 public:
  TapDriver(std::unique_ptr<PortDriver> inner, std::string name, PortTrace& trace)
      : inner_(std::move(inner)), name_(std::move(name)), trace_(trace) {}

  Result<void, LinkError> Open(const std::string& device) override {
    Result<void, LinkError> opened = inner_->Open(device);
    trace_.Note("open " + name_ + " (" + device + ")" + (opened ? "" : ": " + opened.reason()));
    if (opened && trace_.Watcher()) trace_.Watcher()->Opened(name_, device);
    return opened;
  }
  Result<void, LinkError> Configure(const LineSettings& settings) override {
    Result<void, LinkError> configured = inner_->Configure(settings);
    trace_.Note("set " + Format(settings) + (configured ? "" : ": " + configured.reason()));
    if (configured && trace_.Watcher()) trace_.Watcher()->Configured(settings);
    return configured;
  }
  Result<void, LinkError> Write(const uint8_t* data, size_t n, std::chrono::milliseconds bound) override {
    Result<void, LinkError> written = inner_->Write(data, n, bound);
    // The bytes are logged even when the write failed, with the failure noted after them; the sent
    // count and the watcher take successful writes only.
    trace_.Bytes('>', data, n);
    if (written) trace_.AddSent(n);
    else trace_.Note("write failed: " + written.reason());
    if (written && trace_.Watcher()) trace_.Watcher()->Sent(data, n);
    return written;
  }
  size_t Read(uint8_t* dest, size_t max) override {
    const size_t n = inner_->Read(dest, max);
    if (n > 0) trace_.Bytes('<', dest, n);
    if (n > 0 && trace_.Watcher()) trace_.Watcher()->Received(dest, n);
    return n;
  }
  bool WaitReadable(std::chrono::microseconds bound) override {
    return inner_->WaitReadable(bound);
  }
  Result<void, LinkError> Purge(bool input, bool output) override {
    // Noted before the call, as are breaks and closing, so the line shows the request and not its
    // result.
    trace_.Note(std::string("purge") + (input ? " input" : "") + (output ? " output" : ""));
    return inner_->Purge(input, output);
  }
  Result<void, LinkError> SetBreak(bool on) override {
    trace_.Note(on ? "break on" : "break off");
    if (on && trace_.Watcher()) trace_.Watcher()->Break();
    return inner_->SetBreak(on);
  }
  Result<void, LinkError> Close() override {
    trace_.Note("close");
    return inner_->Close();
  }
  bool Lost() const override { return inner_->Lost(); }
  std::string LossReason() const override { return inner_->LossReason(); }

 private:
  std::unique_ptr<PortDriver> inner_;
  std::string name_;
  PortTrace& trace_;
};

}  // namespace

PortTrace::PortTrace(std::FILE* file) : file_(file), start_(Now()) {}

void PortTrace::Note(const std::string& what) {
  if (!file_) return;
  std::lock_guard lk(mu_);
  // The time is taken under the lock, so lines from several threads stay whole and in time order.
  // Flushing each one keeps the transcript current if the program dies.
  std::fprintf(file_, "%10.6f %s\n", Now() - start_, what.c_str());
  std::fflush(file_);
}

void PortTrace::Bytes(char direction, const uint8_t* data, size_t n) {
  // An empty transfer leaves no line, and without a file the lock is not taken.
  if (!file_ || n == 0) return;
  std::lock_guard lk(mu_);
  std::fprintf(file_, "%10.6f %c", Now() - start_, direction);
  for (size_t i = 0; i < n; ++i) std::fprintf(file_, " %02X", data[i]);
  std::fputc('\n', file_);
  std::fflush(file_);
}

PortDriverFactory TapFactory(PortDriverFactory inner, PortTrace& trace) {
  if (!inner) inner = DefaultPortDriverFactory();
  // `inner` is copied into the factory while `trace` is only referenced. A null driver is passed
  // on unwrapped, so the caller still sees that none was made.
  return [inner, &trace](const std::string& name, const StopRequest& stop) -> std::unique_ptr<PortDriver> {
    std::unique_ptr<PortDriver> d = inner(name, stop);
    if (!d) return d;
    return std::make_unique<TapDriver>(std::move(d), name, trace);
  };
}

}  // namespace vadra::cli
