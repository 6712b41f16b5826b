/*
 * Carries characters between two ends that share one mutex-protected state. A send is framed at
 * once with the receiver's current settings, run through that receiver's loss choice, rewrite and
 * seeded faults, and queued in its inbox with the time each character becomes readable. No thread
 * moves data: time passes only by comparing those stamps with the steady clock, so a reader sleeps
 * until the front entry is due or a sender wakes it. Waiting releases the mutex, which lets the
 * other end send meanwhile. Inboxes stay ordered by ready time, and the reading and purging code
 * depends on that.
 */
#include "vadra/sim/virtual_line.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vadra/sim/uart_wire.h"

namespace vadra::sim {
namespace {

using Clock = std::chrono::steady_clock;

// Line time of `bits` bits, cut to whole clock ticks: 10 bits at 9600 baud give about 1.04 ms. The
// rate must not be 0; SendLocked calls this only when pacing applies, which excludes that rate.
Clock::duration BitTimes(double bits, uint32_t baud) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(bits / static_cast<double>(baud)));
}

}  // namespace

// ---- LineEnd: every call goes to its line with the side it stands for ----

void LineEnd::SetFormat(const UartFormat& format) { line_.SetFormat(side_, format); }
UartFormat LineEnd::Format() const { return line_.Format(side_); }
void LineEnd::Send(const uint8_t* data, size_t n) { line_.Send(side_, data, n); }
void LineEnd::SendAs(const UartFormat& format, const uint8_t* data, size_t n) { line_.SendAs(side_, format, data, n); }
bool LineEnd::Receive(Received& out, std::chrono::microseconds wait) { return line_.Receive(side_, out, wait); }
void LineEnd::PurgeInput() { line_.PurgeInput(side_); }
void LineEnd::PurgeOutput() { line_.PurgeOutput(side_); }
void LineEnd::SetBreak(bool on) { line_.SetBreak(side_, on); }
bool LineEnd::WaitReadable(std::chrono::microseconds bound) { return line_.WaitReadable(side_, bound); }
size_t LineEnd::Pending() const { return line_.Pending(side_); }
Clock::time_point LineEnd::TransmitDone() const { return line_.TransmitDone(side_); }

// ---- VirtualLine ----

VirtualLine::VirtualLine(const UartFormat& loaderFormat, const UartFormat& boardFormat)
    : created_(Clock::now()), loader_(*this, 0), board_(*this, 1) {
  // Index 0 is the loader and 1 the board, matching the values of LineSide, so a side casts
  // directly to the enum and `1 - side` is the peer.
  ends_[0].format = loaderFormat;
  ends_[1].format = boardFormat;
}

VirtualLine::~VirtualLine() = default;

void VirtualLine::SetPacing(bool on) {
  std::lock_guard lock(mutex_);
  pacing_ = on;
}

bool VirtualLine::Pacing() const {
  std::lock_guard lock(mutex_);
  return pacing_;
}

void VirtualLine::SetFaults(Direction direction, const LineFaults& faults) {
  std::lock_guard lock(mutex_);
  // Faults, chosen losses and rewrites are kept with the end that receives, so loader-to-board
  // settings go into the board's state.
  ends_[direction == Direction::LoaderToBoard ? 1 : 0].faults = FaultStream(faults);
}

void VirtualLine::SetLostSends(Direction direction, SendChoice lose) {
  std::lock_guard lock(mutex_);
  ends_[direction == Direction::LoaderToBoard ? 1 : 0].lostSends = std::move(lose);
}

void VirtualLine::SetRewrite(Direction direction, Rewrite rewrite) {
  std::lock_guard lock(mutex_);
  ends_[direction == Direction::LoaderToBoard ? 1 : 0].rewrite = std::move(rewrite);
}

std::vector<LineEvent> VirtualLine::Transcript() const {
  std::lock_guard lock(mutex_);
  return transcript_;
}

void VirtualLine::ClearTranscript() {
  std::lock_guard lock(mutex_);
  transcript_.clear();
}

void VirtualLine::SetRecording(bool on) {
  std::lock_guard lock(mutex_);
  recording_ = on;
}

void VirtualLine::SetObserver(std::function<void(const LineEvent&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

// The observer runs even with recording off, and before the event is moved into the transcript.
// `at` may lie in the future, as for paced arrivals.
void VirtualLine::Record(LineEvent event, Clock::time_point at) {
  event.at = std::chrono::duration_cast<std::chrono::microseconds>(at - created_);
  if (observer_) observer_(event);
  if (recording_) transcript_.push_back(std::move(event));
}

// Looking at the front alone is enough because no later entry is ready earlier.
bool VirtualLine::FrontReady(const EndState& s, Clock::time_point now) const {
  return !s.inbox.empty() && s.inbox.front().ready <= now;
}

void VirtualLine::SetFormat(int side, const UartFormat& format) {
  std::lock_guard lock(mutex_);
  // Affects later framing only; characters already in the inbox were framed when they were sent.
  ends_[side].format = format;
  LineEvent e;
  e.kind = LineEvent::Kind::Format;
  e.side = static_cast<LineSide>(side);
  e.format = format;
  Record(std::move(e), Clock::now());
}

UartFormat VirtualLine::Format(int side) const {
  std::lock_guard lock(mutex_);
  return ends_[side].format;
}

void VirtualLine::Send(int side, const uint8_t* data, size_t n) {
  if (n == 0) return;
  std::lock_guard lock(mutex_);
  SendLocked(side, ends_[side].format, data, n);
}

void VirtualLine::SendAs(int side, const UartFormat& format, const uint8_t* data, size_t n) {
  if (n == 0) return;
  std::lock_guard lock(mutex_);
  // The end's stored format is never touched, so its receiver keeps its own settings. The two
  // Format events around the send only make the transcript show the temporary switch.
  LineEvent e;
  e.kind = LineEvent::Kind::Format;
  e.side = static_cast<LineSide>(side);
  e.format = format;
  Record(e, Clock::now());
  SendLocked(side, format, data, n);
  e.format = ends_[side].format;
  Record(std::move(e), Clock::now());
}

void VirtualLine::SendLocked(int side, const UartFormat& txFormat, const uint8_t* data, size_t n) {
  const Clock::time_point now = Clock::now();
  EndState& tx = ends_[side];
  EndState& rx = ends_[1 - side];

  LineEvent sent;
  sent.kind = LineEvent::Kind::Sent;
  sent.side = static_cast<LineSide>(side);
  sent.format = txFormat;
  sent.bytes.assign(data, data + n);
  sent.lostInBreak = tx.breakHeld;
  Record(std::move(sent), now);
  // Leaves before the loss choice and the fault draws, so a send lost in a break uses up no seeded
  // decisions.
  if (tx.breakHeld) return;

  const bool paced = pacing_ && txFormat.baud != 0;
  // A paced send queues behind the previous one: two sends of 100 bytes at 9600 8N1 made together
  // start about 104 ms apart.
  const Clock::time_point start = paced ? std::max(now, tx.transmitFree) : now;
  if (paced) tx.transmitFree = start + BitTimes(double(BitsPerCharacter(txFormat)) * double(n), txFormat.baud);
  // Arrivals never overtake what is already in flight (pacing may have been
  // switched off meanwhile).
  const Clock::time_point notBefore = rx.inbox.empty() ? now : std::max(now, rx.inbox.back().ready);

  LineEvent heard;
  heard.kind = LineEvent::Kind::Received;
  heard.side = static_cast<LineSide>(1 - side);
  heard.format = rx.format;
  Clock::time_point firstArrival = notBefore;
  bool first = true;
  // The choice sees the bytes as sent, before the receiver's framing can change their values or
  // number.
  const bool lostWhole = rx.lostSends && rx.lostSends(data, n);
  const std::vector<FramedCharacter> framed = FrameWire(txFormat, data, n, rx.format);
  std::vector<uint8_t> rewritten;
  if (rx.rewrite) {
    for (const FramedCharacter& c : framed) rewritten.push_back(c.rx.value);
    rx.rewrite(rewritten);
    // A shortened result is padded with zeros and a lengthened one is cut, so indexing by framed
    // character below stays in range.
    rewritten.resize(framed.size());  // a rewrite changes characters, never how many
  }
  for (size_t i = 0; i < framed.size(); ++i) {
    const FramedCharacter& c = framed[i];
    HeardCharacter h;
    h.value = h.original = c.rx.value;
    h.framingError = c.rx.framingError;
    h.parityError = c.rx.parityError;
    if (rx.rewrite) h.value = rewritten[i];
    // The rates' decisions are drawn for a chosen loss too, so choosing one
    // does not move the seeded faults behind it.
    const FaultStream::Verdict verdict = rx.faults.Next(h.value);
    h.dropped = lostWhole || verdict == FaultStream::Verdict::Drop;
    // A rewrite counts as corruption too: 41 rewritten to 43 is marked even when the seeded
    // verdict is Keep. A character of a send lost whole is reported as dropped only, with its
    // framed value restored.
    h.corrupted = !lostWhole && (verdict == FaultStream::Verdict::Corrupt || h.value != h.original);
    if (lostWhole) h.value = h.original;
    heard.heard.push_back(h);

    InFlight f;
    f.rx = c.rx;
    f.rx.value = h.value;
    // Ready at the stop sample, not at the end of the stop bit: for matching 9600 8N1 ends that is
    // 9.5 bit times after the start edge, about 0.99 ms.
    f.ready = paced ? std::max(notBefore, start + BitTimes(c.readyBits, txFormat.baud)) : notBefore;
    f.wireStart = paced ? start + BitTimes(c.startBits, txFormat.baud) : now;
    if (first) firstArrival = f.ready;
    first = false;
    // A dropped character stays in the Received event but never enters the inbox; its transmit
    // time has still been spent.
    if (!h.dropped) rx.inbox.push_back(f);
  }
  Record(std::move(heard), firstArrival);
  // Waiters recheck the front after waking, since a paced character may not be due yet.
  rx.readable.notify_all();
}

bool VirtualLine::Receive(int side, Received& out, std::chrono::microseconds wait) {
  std::unique_lock lock(mutex_);
  EndState& s = ends_[side];
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    const Clock::time_point now = Clock::now();
    // Tested before the deadline, so a zero wait still takes an event that is already there.
    if (FrontReady(s, now)) {
      out = s.inbox.front().rx;
      out.arrived = s.inbox.front().ready;
      s.inbox.pop_front();
      return true;
    }
    if (now >= deadline) return false;
    // With a character in flight, sleep only until it is due, as no notification comes at that
    // moment.
    const Clock::time_point wake = s.inbox.empty() ? deadline : std::min(deadline, s.inbox.front().ready);
    s.readable.wait_until(lock, wake);
  }
}

// Same wait as Receive, but the event stays queued, so another reader of this end may take it
// first.
bool VirtualLine::WaitReadable(int side, std::chrono::microseconds bound) {
  std::unique_lock lock(mutex_);
  EndState& s = ends_[side];
  const Clock::time_point deadline = Clock::now() + bound;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (FrontReady(s, now)) return true;
    if (now >= deadline) return false;
    const Clock::time_point wake = s.inbox.empty() ? deadline : std::min(deadline, s.inbox.front().ready);
    s.readable.wait_until(lock, wake);
  }
}

size_t VirtualLine::Pending(int side) const {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  const auto& inbox = ends_[side].inbox;
  return static_cast<size_t>(std::count_if(inbox.begin(), inbox.end(),
                                           [&](const InFlight& f) { return f.ready <= now; }));
}

Clock::time_point VirtualLine::TransmitDone(int side) const {
  std::lock_guard lock(mutex_);
  return std::max(Clock::now(), ends_[side].transmitFree);
}

void VirtualLine::PurgeInput(int side) {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  auto& inbox = ends_[side].inbox;
  size_t dropped = 0;
  // Stops at the first character still in flight; those arrive after the purge.
  while (!inbox.empty() && inbox.front().ready <= now) {
    inbox.pop_front();
    ++dropped;
  }
  LineEvent e;
  e.kind = LineEvent::Kind::PurgeInput;
  e.side = static_cast<LineSide>(side);
  e.format = ends_[side].format;
  e.count = dropped;
  Record(std::move(e), now);
}

void VirtualLine::PurgeOutput(int side) {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  auto& inbox = ends_[1 - side].inbox;
  // A character whose start bit is already out is on the wire and arrives.
  const size_t before = inbox.size();
  // Unpaced characters have a wire start no later than now, so they are never removed here.
  std::erase_if(inbox, [&](const InFlight& f) { return f.wireStart > now; });
  EndState& tx = ends_[side];
  // Pulls the transmitter's busy time back, so the next send does not wait for the purged
  // characters.
  tx.transmitFree = inbox.empty() ? now : std::max(now, inbox.back().ready);
  LineEvent e;
  e.kind = LineEvent::Kind::PurgeOutput;
  e.side = static_cast<LineSide>(side);
  e.format = tx.format;
  e.count = before - inbox.size();
  Record(std::move(e), now);
}

void VirtualLine::SetBreak(int side, bool on) {
  std::lock_guard lock(mutex_);
  EndState& tx = ends_[side];
  // Repeating the current state queues no second Break and records nothing.
  if (tx.breakHeld == on) return;
  const Clock::time_point now = Clock::now();
  tx.breakHeld = on;
  tx.transmitFree = now;
  if (on) {
    EndState& rx = ends_[1 - side];
    // Unlike PurgeOutput, this also cuts a character whose start bit is out but whose stop sample
    // is not reached. What remains is already readable, so the Break appended with time now keeps
    // the inbox in order.
    std::erase_if(rx.inbox, [&](const InFlight& f) { return f.ready > now; });
    InFlight b;
    b.rx.kind = Received::Kind::Break;
    b.ready = b.wireStart = now;
    rx.inbox.push_back(b);
    rx.readable.notify_all();
  }
  // Releasing a break gives the peer no event; only the transcript and the observer see it.
  LineEvent e;
  e.kind = on ? LineEvent::Kind::BreakOn : LineEvent::Kind::BreakOff;
  e.side = static_cast<LineSide>(side);
  e.format = tx.format;
  Record(std::move(e), now);
}

}  // namespace vadra::sim
