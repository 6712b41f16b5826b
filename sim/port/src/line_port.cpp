/*
 * Lets the loader's port layer use one end of a virtual line as if it were a serial device.
 * LinePort and the drivers its factory makes share a Binding, which holds the line end and a flag
 * for whether a driver has it open. Driver calls that touch the line lock the binding, check that
 * they hold the end and that it still exists, then work on it. A driver co-owns the binding, so it
 * can outlive the LinePort and the line.
 */
#include "vadra/sim/line_port.h"

#include <algorithm>


namespace vadra::sim {

struct LinePort::Binding {
  // Guards end and open. Calls into the line end are made with it held, so the LinePort cannot
  // withdraw the end in the middle of one.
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

class LinePortDriver final : public PortDriver {
 public:
  LinePortDriver(std::shared_ptr<Binding> binding, const StopRequest& stop)
      : binding_(std::move(binding)), stop_(stop) {}
  ~LinePortDriver() override { Close(); }

  bool Open(const std::string& device, std::string& reason) override {
    std::lock_guard lock(binding_->mutex);
    // mine_ is this driver's own claim, while open may be another driver's. Reopening the same
    // driver therefore reads "already open", and opening a second one "in use".
    if (mine_) return Fail(reason, "port " + device + " is already open");
    if (!binding_->end) return Fail(reason, "simulated line is gone");
    if (binding_->open) return Fail(reason, "port " + device + " is in use");
    binding_->open = mine_ = true;
    device_ = device;
    return true;
  }

  bool Configure(const LineSettings& settings, std::string& reason) override {
    UartFormat format;
    // Fail takes its text by value, so passing reason twice copies it before it is overwritten.
    if (!ToUartFormat(settings, format, reason)) return Fail(reason, reason);
    std::lock_guard lock(binding_->mutex);
    LineEnd* end = EndLocked(reason);
    if (!end) return false;
    end->SetFormat(format);
    return true;
  }

  bool Write(const uint8_t* data, size_t n, std::chrono::milliseconds bound, std::string& reason) override {
    Clock::time_point done;
    {
      std::lock_guard lock(binding_->mutex);
      LineEnd* end = EndLocked(reason);
      if (!end) return false;
      end->Send(data, n);
      done = end->TransmitDone();
    }
    // Only pacing makes a write last: until its last bit is on the wire.
    const auto left = done - Clock::now();
    if (left <= Clock::duration::zero()) return true;
    // The lock is released by now, so a long paced write does not hold up other calls or the
    // LinePort's destructor. With 266 ms left and a bound of 100 ms, it sleeps 100 ms and then
    // reports a timeout, though the line already has the bytes.
    const auto wait = std::min<Clock::duration>(left, bound);
    if (!stop_.PauseFor(std::chrono::duration_cast<std::chrono::microseconds>(wait))) {
      return Fail(reason, "write to " + device_ + " cut short by a stop request");
    }
    if (left > bound) {
      return Fail(reason, "write to " + device_ + " timed out after " + std::to_string(bound.count()) + " ms");
    }
    return true;
  }

  size_t Read(uint8_t* dest, size_t max) override {
    std::lock_guard lock(binding_->mutex);
    std::string reason;
    LineEnd* end = EndLocked(reason);
    if (!end) return 0;
    size_t got = 0;
    Received r;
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
      // A 25 ms bound gives slices of about 10, 10 and 5 ms. The lock is dropped between slices,
      // and a zero bound still gets one look at the input.
      const auto slice = std::min<std::chrono::microseconds>(std::max(left, std::chrono::microseconds(0)), kWaitSlice);
      {
        std::lock_guard lock(binding_->mutex);
        std::string reason;
        LineEnd* end = EndLocked(reason);
        if (!end) {
          // Nothing will ever come; still sleep the bound so a loop over this never spins.
          stop_.PauseFor(std::max(left, std::chrono::microseconds(0)));
          return false;
        }
        if (end->WaitReadable(slice)) return true;
      }
      if (Clock::now() >= deadline) return false;
    }
  }

  bool Purge(bool input, bool output) override {
    std::lock_guard lock(binding_->mutex);
    LineEnd* end = EndLocked(lastError_);
    if (!end) return false;
    if (input) end->PurgeInput();
    if (output) end->PurgeOutput();
    return true;
  }

  bool SetBreak(bool on) override {
    std::lock_guard lock(binding_->mutex);
    LineEnd* end = EndLocked(lastError_);
    if (!end) return false;
    end->SetBreak(on);
    return true;
  }

  bool Close() override {
    std::lock_guard lock(binding_->mutex);
    // Only the holder may clear open. Without this check, destroying a driver whose open was
    // refused would release another driver's hold.
    if (!mine_) return Fail(lastError_, "port is not open");
    // A break must not outlive the port that held it.
    if (binding_->end) binding_->end->SetBreak(false);
    binding_->open = mine_ = false;
    return true;
  }

  std::string LastError() const override { return lastError_; }

 private:
  bool Fail(std::string& reason, std::string why) {
    lastError_ = why;
    reason = std::move(why);
    return false;
  }

  // The line end while this driver holds it; binding mutex held.
  LineEnd* EndLocked(std::string& reason) {
    if (!mine_) {
      Fail(reason, "port is not open");
      return nullptr;
    }
    if (!binding_->end) {
      Fail(reason, "simulated line is gone");
      return nullptr;
    }
    return binding_->end;
  }

  std::shared_ptr<Binding> binding_;
  // Held by reference, so the StopRequest has to outlive the driver.
  const StopRequest& stop_;
  bool mine_ = false;
  std::string device_;
  std::string lastError_;
};

}  // namespace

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
  // out is written only after every check has passed, so refused settings leave it as it was. The
  // parity cast relies on the Parity values following the order of the codes.
  out.baud = static_cast<uint32_t>(settings.baudRate);
  out.parity = static_cast<Parity>(settings.parity);
  out.dataBits = static_cast<uint8_t>(settings.dataBits);
  out.stopBits = settings.stopBits == 0 ? 1 : 2;
  return true;
}

LinePort::LinePort(LineEnd& loaderEnd) : binding_(std::make_shared<Binding>()) {
  binding_->end = &loaderEnd;
}

LinePort::~LinePort() {
  std::lock_guard lock(binding_->mutex);
  // A driver that closes later finds end null and can no longer drop its break, so it is dropped
  // here.
  if (binding_->end && binding_->open) binding_->end->SetBreak(false);
  binding_->end = nullptr;
}

PortDriverFactory LinePort::Factory() const {
  // The lambda keeps its own share of the binding, so a factory used after the LinePort is gone
  // still makes drivers, and their Open fails with a reason.
  return [binding = binding_](const std::string&, const StopRequest& stop) -> std::unique_ptr<PortDriver> {
    return std::make_unique<LinePortDriver>(binding, stop);
  };
}

bool LinePort::PortOpen() const {
  std::lock_guard lock(binding_->mutex);
  return binding_->open;
}

}  // namespace vadra::sim
