#include "fake_port.h"

#include <atomic>
#include <chrono>

#include "vadra/link/port_driver.h"
#include "vadra/link/deadline.h"

namespace vadra::testing {

namespace {

std::atomic<int64_t> skippedUs{0};

int64_t RealNowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

ClockReading VirtualClock() {
  const int64_t ms = VirtualNowUs() / 1000;
  return {static_cast<int32_t>(ms / 1000), static_cast<int16_t>(ms % 1000)};
}

class FakeDriver : public PortDriver {
 public:
  explicit FakeDriver(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}
  Result<void, LinkError> Open(const std::string&) override {
    if (!line_->openFailure.empty()) return Fail(LinkError::kOpenFailed, line_->openFailure);
    return {};
  }
  Result<void, LinkError> Configure(const LineSettings& s) override {
    if (!line_->configureFailure.empty()) return Fail(LinkError::kSettingRefused, line_->configureFailure);
    line_->Configure(s);
    return {};
  }
  Result<void, LinkError> Write(const uint8_t* data, size_t n, std::chrono::milliseconds) override {
    Bytes b(data, data + n);
    line_->Record(LineEvent::Kind::Write, b);
    if (line_->onWrite) line_->onWrite(*line_, b);
    return {};
  }
  size_t Read(uint8_t* dest, size_t max) override { return line_->Read(dest, max); }
  bool WaitReadable(std::chrono::microseconds bound) override {
    if (line_->Readable()) return true;
    skippedUs += bound.count();
    return false;
  }
  Result<void, LinkError> Purge(bool input, bool) override {
    if (input) {
      line_->PurgeRx();
      line_->Record(LineEvent::Kind::PurgeInput);
    }
    return {};
  }
  Result<void, LinkError> SetBreak(bool on) override {
    line_->Record(on ? LineEvent::Kind::BreakOn : LineEvent::Kind::BreakOff);
    return {};
  }
  Result<void, LinkError> Close() override { return {}; }

 private:
  std::shared_ptr<FakeLine> line_;
};

}  // namespace

int64_t VirtualNowUs() { return RealNowUs() + skippedUs.load(); }

void FakeLine::Queue(const Bytes& bytes) {
  std::lock_guard lock(mutex_);
  rx_.insert(rx_.end(), bytes.begin(), bytes.end());
}

std::vector<LineEvent> FakeLine::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<Bytes> FakeLine::Writes() const {
  std::vector<Bytes> out;
  for (const LineEvent& e : Events())
    if (e.kind == LineEvent::Kind::Write) out.push_back(e.bytes);
  return out;
}

LineSettings FakeLine::Settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void FakeLine::Record(LineEvent::Kind kind, Bytes bytes) {
  std::lock_guard lock(mutex_);
  events_.push_back({kind, settings_, std::move(bytes), VirtualNowUs()});
}

void FakeLine::Configure(const LineSettings& s) {
  {
    std::lock_guard lock(mutex_);
    settings_ = s;
  }
  Record(LineEvent::Kind::Configure);
}

size_t FakeLine::Read(uint8_t* dest, size_t max) {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  while (n < max && !rx_.empty()) {
    dest[n++] = rx_.front();
    rx_.pop_front();
  }
  return n;
}

bool FakeLine::Readable() const {
  std::lock_guard lock(mutex_);
  return !rx_.empty();
}

void FakeLine::PurgeRx() {
  std::lock_guard lock(mutex_);
  rx_.clear();
}

PortDriverFactory FakePortFactory(std::shared_ptr<FakeLine> line) {
  return [line](const std::string&, const StopRequest&) { return std::make_unique<FakeDriver>(line); };
}

VirtualClockScope::VirtualClockScope() { SetClock(&VirtualClock); }

VirtualClockScope::~VirtualClockScope() { SetClock(nullptr); }

bool IsPing(const Bytes& b) { return b == Bytes{0x05, 0x0A, 0x14, 0x28}; }

bool IsFrame(const Bytes& b, uint8_t command) {
  return b.size() >= 6 && b[0] == 0x02 && b[1] == 0x00 && b[2] == command;
}

}  // namespace vadra::testing
