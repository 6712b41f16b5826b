/*
 * Joins the test and the board's thread through two queues guarded by one mutex, with one
 * condition variable for all waits. Bytes pushed by the test keep their sender's format and are
 * converted only when the board receives them, so the board's format at that moment decides what
 * it sees. Bytes the board sends are kept with the format in force at the time. The functions at
 * the end build the frames that tests push.
 */
#include "fake_port.h"

#include <bit>
#include <cstdlib>

namespace vadra::sim::test {

void FakePort::SetFormat(const UartFormat& format) {
  std::lock_guard<std::mutex> l(mu_);
  format_ = format;
}

UartFormat FakePort::Format() const {
  std::lock_guard<std::mutex> l(mu_);
  return format_;
}

void FakePort::Send(const uint8_t* data, size_t n) {
  std::lock_guard<std::mutex> l(mu_);
  for (size_t i = 0; i < n; ++i) out_.push_back({data[i], format_});
  cv_.notify_all();
}

// One character at a time with idle line between characters:
// - another rate: garbled (inverted) with a framing error;
// - odd parity sent, none expected: the parity bit lands in the stop-bit
//   slot, a 0 there is a framing error;
// - none sent, odd expected: the stop bit is read as the parity bit.
Received FakePort::AsReceived(const Pending& p) const {
  Received r = p.event;
  if (lenient_ || r.kind == Received::Kind::Break) return r;
  const UartFormat& rx = format_;
  const UartFormat& tx = p.sender;
  const bool evenOnes = std::popcount(r.value) % 2 == 0;
  if (tx.baud != rx.baud) {
    r.value = static_cast<uint8_t>(~r.value);
    r.framingError = true;
  } else if (tx.parity == Parity::Odd && rx.parity == Parity::None) {
    // 0x02 has a single one, so its odd parity bit is 0 and reads as a missing stop bit; 0x03 has
    // two, its parity bit is 1 and passes for a stop bit.
    r.framingError = !evenOnes;  // odd parity bit is 1 exactly when the data has an even count of ones
  } else if (tx.parity == Parity::None && rx.parity == Parity::Odd) {
    // The stop bit, a 1, is taken for parity: 0x03 then has an odd total and passes, 0x02 an even
    // one and fails.
    r.parityError = !evenOnes;
  }
  return r;
}

bool FakePort::Receive(Received& out, std::chrono::microseconds wait) {
  std::unique_lock<std::mutex> l(mu_);
  if (in_.empty()) {
    // Tells WaitIdle that the board has come back for more. An empty queue alone would not show
    // that, since the last byte may have been taken but not yet handled.
    waitingEmpty_ = true;
    cv_.notify_all();
    cv_.wait_for(l, wait, [&] { return !in_.empty(); });
    waitingEmpty_ = false;
  }
  if (in_.empty()) return false;
  out = AsReceived(in_.front());
  in_.pop_front();
  return true;
}

void FakePort::PurgeInput() {
  std::lock_guard<std::mutex> l(mu_);
  in_.clear();
}

void FakePort::Push(const std::vector<uint8_t>& bytes, const UartFormat& sender) {
  std::lock_guard<std::mutex> l(mu_);
  for (uint8_t b : bytes) {
    Pending p;
    p.event.value = b;
    p.sender = sender;
    in_.push_back(p);
  }
  cv_.notify_all();
}

void FakePort::PushBreak() {
  std::lock_guard<std::mutex> l(mu_);
  Pending p;
  p.event.kind = Received::Kind::Break;
  in_.push_back(p);
  cv_.notify_all();
}

bool FakePort::WaitIdle(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, bound, [&] { return in_.empty() && waitingEmpty_; });
}

bool FakePort::WaitSent(size_t n, std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, bound, [&] { return out_.size() >= n; });
}

std::vector<SentByte> FakePort::TakeSent() {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<SentByte> r;
  // Emptying the list also restarts the count that WaitSent looks at.
  r.swap(out_);
  return r;
}

std::vector<uint8_t> FakePort::TakeValues() {
  std::vector<uint8_t> r;
  // The mutex must not be held here, because TakeSent locks it itself.
  for (const SentByte& s : TakeSent()) r.push_back(s.value);
  return r;
}

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> r;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    r.push_back(static_cast<uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    i += 2;
  }
  return r;
}

// The length is cut to one byte, so a payload may have at most 255 bytes. Command 0x82 with 00 49
// 00 00 gives 02 00 82 04 00 49 00 00 CF 03, where CF is 82 + 04 + 49.
std::vector<uint8_t> Frame(uint8_t command, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f = {0x02, 0x00, command, static_cast<uint8_t>(payload.size())};
  uint8_t sum = static_cast<uint8_t>(command + payload.size());
  for (uint8_t b : payload) {
    f.push_back(b);
    sum = static_cast<uint8_t>(sum + b);
  }
  f.push_back(sum);
  f.push_back(0x03);
  return f;
}

std::vector<uint8_t> AddressPayload(uint32_t address, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> p;
  p.reserve(4 + data.size());
  // Most significant byte first: 0x490000 becomes 00 49 00 00.
  for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<uint8_t>(address >> shift));
  for (uint8_t b : data) p.push_back(b);
  return p;
}

}  // namespace vadra::sim::test
