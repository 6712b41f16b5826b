/*
 * Drives one end of a simulated line through the port driver interface. LinePort puts a pointer to
 * that end in a shared Binding, and each driver from its factory keeps the Binding alive even
 * after the LinePort is gone. Open claims the Binding, Close releases it, and the calls between
 * reach the end through EndLocked, which fails when this driver has not opened the port or the end
 * is gone. The Binding's mutex is held around each use of the end, so the pointer cannot be
 * cleared in the middle of a call.
 */
#include "vadra/sim/line_port.h"

#include <algorithm>


namespace vadra::sim {

struct LinePort::Binding {
  // Guards both fields below and the calls drivers make through end.
  std::mutex mutex;
  LineEnd* end = nullptr;  // null once the LinePort is gone
  bool open = false;
};

namespace {

using Clock = std::chrono::steady_clock;
using Binding = LinePort::Binding;

// A port wait is cut into slices this long so that a stop request ends it
// soon, and so that the LinePort can be torn down between slices.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

// Several drivers may share a Binding, but at most one has mine_ set, and open is set along with
// it.
class LinePortDriver final : public PortDriver {
 public:
  LinePortDriver(std::shared_ptr<Binding> binding, const StopRequest& stop)
      : binding_(std::move(binding)), stop_(stop) {}
  // Frees the line for the next driver; the kNotOpen result of a port never opened or already
  // closed is dropped.
  ~LinePortDriver() override { (void)Close(); }

  Result<void, LinkError> Open(const std::string& device) override {
    std::lock_guard lock(binding_->mutex);
    if (mine_) return Fail(LinkError::kInUse, "port " + device + " is already open");
    if (!binding_->end) return Fail(LinkError::kLineLost, "simulated line is gone");
    if (binding_->open) return Fail(LinkError::kInUse, "port " + device + " is in use");
    binding_->open = mine_ = true;
    device_ = device;
    return {};
  }

  Result<void, LinkError> Configure(const LineSettings& settings) override {
    UartFormat format;
    // Converted before the lock is taken, so a refused setting leaves the line's format as it was.
    if (std::string reason; !ToUartFormat(settings, format, reason)) {
      return Fail(LinkError::kSettingRefused, std::move(reason));
    }
    std::lock_guard lock(binding_->mutex);
    const Result<LineEnd*, LinkError> end = EndLocked();
    if (!end) return end.failure();
    (*end)->SetFormat(format);
    return {};
  }

  Result<void, LinkError> Write(const uint8_t* data, size_t n, std::chrono::milliseconds bound) override {
    Clock::time_point done;
    {
      std::lock_guard lock(binding_->mutex);
      const Result<LineEnd*, LinkError> end = EndLocked();
      if (!end) return end.failure();
      (*end)->Send(data, n);
      // Read under the lock, while the wait below runs without it, so other calls on the line need
      // not wait for a paced write.
      done = (*end)->TransmitDone();
    }
    // Only pacing makes a write last: until its last bit is on the wire.
    const auto left = done - Clock::now();
    if (left <= Clock::duration::zero()) return {};
    // With 266 ms left and a bound of 100 ms this pauses 100 ms and then reports kTimedOut. The
    // bytes were already handed to Send, so a timeout or stop does not mean they were withheld.
    const auto wait = std::min<Clock::duration>(left, bound);
    if (!stop_.PauseFor(std::chrono::duration_cast<std::chrono::microseconds>(wait))) {
      return Fail(LinkError::kStopped, "write to " + device_ + " cut short by a stop request");
    }
    if (left > bound) {
      return Fail(LinkError::kTimedOut,
                  "write to " + device_ + " timed out after " + std::to_string(bound.count()) + " ms");
    }
    return {};
  }

  size_t Read(uint8_t* dest, size_t max) override {
    std::lock_guard lock(binding_->mutex);
    const Result<LineEnd*, LinkError> found = EndLocked();
    if (!found) return 0;
    LineEnd* end = *found;
    size_t got = 0;
    Received r;
    // A zero wait takes only what has already arrived; an empty line and a lost one both give 0.
    while (got < max && end->Receive(r, std::chrono::microseconds(0))) {
      dest[got++] = r.kind == Received::Kind::Break ? 0x00 : r.value;
    }
    return got;
  }

  bool WaitReadable(std::chrono::microseconds bound) override {
    const Clock::time_point deadline = Clock::now() + bound;
    for (;;) {
      if (stop_.Requested()) return false;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
      // Once the deadline has passed, left is negative and is raised to 0, so even a zero bound
      // looks at the line once. With 25 ms left the slice is 10 ms.
      const auto slice = std::min<std::chrono::microseconds>(std::max(left, std::chrono::microseconds(0)), kWaitSlice);
      {
        std::lock_guard lock(binding_->mutex);
        const Result<LineEnd*, LinkError> end = EndLocked();
        if (!end) {
          // Nothing will ever come; still sleep the bound so a loop over this never spins.
          stop_.PauseFor(std::max(left, std::chrono::microseconds(0)));
          return false;
        }
        // The mutex stays held for the slice, so Close or the LinePort's destructor may wait that
        // long for it.
        if ((*end)->WaitReadable(slice)) return true;
      }
      if (Clock::now() >= deadline) return false;
    }
  }

  Result<void, LinkError> Purge(bool input, bool output) override {
    std::lock_guard lock(binding_->mutex);
    const Result<LineEnd*, LinkError> end = EndLocked();
    if (!end) return end.failure();
    if (input) (*end)->PurgeInput();
    if (output) (*end)->PurgeOutput();
    return {};
  }

  Result<void, LinkError> SetBreak(bool on) override {
    std::lock_guard lock(binding_->mutex);
    const Result<LineEnd*, LinkError> end = EndLocked();
    if (!end) return end.failure();
    (*end)->SetBreak(on);
    return {};
  }

  Result<void, LinkError> Close() override {
    std::lock_guard lock(binding_->mutex);
    // Only the driver that opened the port may close it, and closing still succeeds after the line
    // is gone.
    if (!mine_) return Fail(LinkError::kNotOpen, "port is not open");
    // A break must not outlive the port that held it.
    if (binding_->end) binding_->end->SetBreak(false);
    binding_->open = mine_ = false;
    return {};
  }

 private:
  // The line end while this driver holds it; binding mutex held.
  Result<LineEnd*, LinkError> EndLocked() const {
    if (!mine_) return Fail(LinkError::kNotOpen, "port is not open");
    if (!binding_->end) return Fail(LinkError::kLineLost, "simulated line is gone");
    return binding_->end;
  }

  std::shared_ptr<Binding> binding_;
  // Held by reference, so the StopRequest must outlive the driver.
  const StopRequest& stop_;
  bool mine_ = false;
  std::string device_;
};

}  // namespace

// Checks every field before writing out, so on failure out is untouched and reason names the first
// bad field. Stop-bit code 0 gives one stop bit, codes 1 and 2 both give two.
bool ToUartFormat(const LineSettings& settings, UartFormat& out, std::string& reason) {
  if (settings.baudRate <= 0) {
    reason = "unsupported baud rate " + std::to_string(settings.baudRate);
    return false;
  }
  if (settings.parity > 4) {
    reason = "unsupported parity code " + std::to_string(settings.parity);
    return false;
  }
  if (settings.stopBits > 2) {
    reason = "unsupported stop-bit code " + std::to_string(settings.stopBits);
    return false;
  }
  if (settings.dataBits < 5 || settings.dataBits > 8) {
    reason = "unsupported data bits " + std::to_string(settings.dataBits);
    return false;
  }
  out.baud = static_cast<uint32_t>(settings.baudRate);
  out.parity = static_cast<Parity>(settings.parity);
  out.dataBits = static_cast<uint8_t>(settings.dataBits);
  out.stopBits = settings.stopBits == 0 ? 1 : 2;
  return true;
}

LinePort::LinePort(LineEnd& loaderEnd) : binding_(std::make_shared<Binding>()) {
  binding_->end = &loaderEnd;
}

// Clears end under the mutex, after which drivers still alive get kLineLost. The line end must
// therefore outlive the LinePort.
LinePort::~LinePort() {
  std::lock_guard lock(binding_->mutex);
  if (binding_->end && binding_->open) binding_->end->SetBreak(false);
  binding_->end = nullptr;
}

PortDriverFactory LinePort::Factory() const {
  // Captures the shared Binding, not this, so the factory stays usable after the LinePort is
  // destroyed. The device name is ignored here and serves only in the driver's messages.
  return [binding = binding_](const std::string&, const StopRequest& stop) -> std::unique_ptr<PortDriver> {
    return std::make_unique<LinePortDriver>(binding, stop);
  };
}

bool LinePort::PortOpen() const {
  std::lock_guard lock(binding_->mutex);
  return binding_->open;
}

}  // namespace vadra::sim
