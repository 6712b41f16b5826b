#include "fake_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "vadra/protocol/monitor_link.h"
#include "vadra/protocol/chip_eraser.h"

namespace vadra::testing {
namespace {

class FakeDriver : public PortDriver {
 public:
  explicit FakeDriver(FakeTarget& t) : t_(t) {}
  Result<void, LinkError> Open(const std::string&) override { return {}; }
  Result<void, LinkError> Configure(const LineSettings& s) override {
    t_.current = s;
    t_.configured.push_back(s);
    return {};
  }
  Result<void, LinkError> Write(const uint8_t* data, size_t n, std::chrono::milliseconds) override {
    t_.Written(data, n);
    return {};
  }
  size_t Read(uint8_t* dest, size_t max) override { return t_.Read(dest, max); }
  bool WaitReadable(std::chrono::microseconds bound) override { return t_.WaitReadable(bound); }
  Result<void, LinkError> Purge(bool input, bool) override {
    if (input) t_.PurgeInput();
    return {};
  }
  Result<void, LinkError> SetBreak(bool) override { return {}; }
  Result<void, LinkError> Close() override { return {}; }

 private:
  FakeTarget& t_;
};

}  // namespace

uint32_t SentFrame::Address() const {
  if (payload.size() < 4) return 0;
  return uint32_t(payload[0]) << 24 | payload[1] << 16 | payload[2] << 8 | payload[3];
}

FakeTarget::FakeTarget(int k) : kind(k) {
  respond = [this](const SentFrame& f, size_t) { return DefaultReply(f); };
}

PortDriverFactory FakeTarget::Factory() {
  return [this](const std::string&, const StopRequest&) { return std::make_unique<FakeDriver>(*this); };
}

std::vector<uint8_t> FakeTarget::DefaultReply(const SentFrame& f) const {
  if (f.command == 0x82) return {};
  if (f.command == 0x8F && kind != 10) return {0x06, 0x06};
  return {0x06};
}

std::vector<SentFrame> FakeTarget::Frames(uint8_t command) const {
  std::vector<SentFrame> out;
  for (const auto& f : frames)
    if (f.command == command) out.push_back(f);
  return out;
}

void FakeTarget::Written(const uint8_t* data, size_t n) {
  partial_.insert(partial_.end(), data, data + n);
  // Frames: 02 00 cmd len payload sum 03, and the ping. Anything else is dropped.
  static constexpr uint8_t kPing[4] = {0x05, 0x0A, 0x14, 0x28};
  while (!partial_.empty()) {
    if (partial_[0] == kPing[0]) {
      if (partial_.size() < 4) return;
      if (std::equal(kPing, kPing + 4, partial_.begin())) {
        partial_.erase(partial_.begin(), partial_.begin() + 4);
        ++pings;
        if (answersPings && (pingRate == 0 || pingRate == current.baudRate)) {
          std::lock_guard lock(mu_);
          rx_.push_back(0x06);
          cv_.notify_all();
        }
        continue;
      }
    }
    if (partial_[0] != 0x02) {
      partial_.erase(partial_.begin());
      continue;
    }
    if (partial_.size() < 4) return;
    const size_t len = partial_[3];
    if (partial_.size() < len + 6) return;
    SentFrame f{partial_[2], {partial_.begin() + 4, partial_.begin() + 4 + long(len)}, current};
    unsigned sum = f.command + len;
    for (uint8_t b : f.payload) sum += b;
    const bool good = partial_[1] == 0 && uint8_t(sum) == partial_[4 + len] && partial_[5 + len] == 0x03;
    partial_.erase(partial_.begin(), partial_.begin() + long(len) + 6);
    if (!good) continue;
    frames.push_back(f);
    const std::vector<uint8_t> reply = respond(f, frames.size() - 1);
    if ((f.command == 0x84 || f.command == 0x89) && !reply.empty() && reply[0] == 0x06) {
      for (size_t i = 4; i < f.payload.size(); ++i) flash[f.Address() + uint32_t(i - 4)] = f.payload[i];
    }
    std::lock_guard lock(mu_);
    rx_.insert(rx_.end(), reply.begin(), reply.end());
    cv_.notify_all();
  }
}

size_t FakeTarget::Read(uint8_t* dest, size_t max) {
  std::lock_guard lock(mu_);
  size_t n = 0;
  while (n < max && !rx_.empty()) {
    dest[n++] = rx_.front();
    rx_.pop_front();
  }
  return n;
}

bool FakeTarget::WaitReadable(std::chrono::microseconds bound) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, bound, [this] { return !rx_.empty(); });
}

void FakeTarget::PurgeInput() {
  std::lock_guard lock(mu_);
  rx_.clear();
}

namespace {

BoardLinkSettings FakeBoard(FakeTarget& fake, std::shared_ptr<const std::string> monitorImage) {
  BoardLinkSettings board;
  board.kind = int16_t(fake.kind);
  board.monitorImage = std::move(monitorImage);
  board.driverFactory = fake.Factory();
  return board;
}

LoadOptions FakeOptions(const FakeTarget& fake) {
  LoadOptions options;
  options.retries = fake.retries;
  options.fast = fake.fast;
  return options;
}

}  // namespace

FakeSession::FakeSession(FakeTarget& fake, bool monitor, LoadView* view,
                         std::shared_ptr<const std::string> monitorImage)
    : session(FakeBoard(fake, std::move(monitorImage)), stop, FakeOptions(fake), view) {
  std::string reason;
  session.board.link = OpenMonitorLink(session.board.settings.port, session.board.settings.driverFactory, stop,
                                     session.board.tables.registerBase, session.board.tables.scratchAddress, reason);
  if (!session.board.link) {
    ADD_FAILURE() << "the fake's port did not open: " << reason;
    return;
  }
  session.board.chipEraser = std::make_unique<ChipEraser>(*session.board.link);
  session.board.monitorRunning = monitor;
}

std::string WriteTempFile(const std::string& name, const std::string& text) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vadra_image_" + std::string(info->test_suite_name()) + "_" + info->name());
  std::filesystem::create_directories(dir);
  const auto path = dir / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

uint8_t PatternByte(uint32_t address) { return uint8_t(address * 7 + 3); }

std::string RecordLine(char type, uint32_t address, const std::vector<uint8_t>& data) {
  const int width = type == '1' ? 2 : type == '2' ? 3 : type == '0' || type == '5' ? 2 : 4;
  const unsigned count = unsigned(width + data.size() + 1);
  char hex[3];
  std::string line = {'S', type};
  unsigned sum = count;
  auto put = [&](uint8_t b) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    line += hex;
  };
  put(uint8_t(count));
  for (int i = width - 1; i >= 0; --i) {
    sum += uint8_t(address >> (8 * i));
    put(uint8_t(address >> (8 * i)));
  }
  for (uint8_t b : data) {
    sum += b;
    put(b);
  }
  put(uint8_t(~sum));
  return line + "\n";
}

std::string S3Lines(uint32_t start, int size, int count) {
  std::string text;
  for (int r = 0; r < count; ++r) {
    const uint32_t a = start + uint32_t(r * size);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) data[size_t(i)] = PatternByte(a + uint32_t(i));
    text += RecordLine('3', a, data);
  }
  return text;
}

}  // namespace vadra::testing
