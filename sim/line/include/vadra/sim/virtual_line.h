#pragma once
// A serial line between two ends in one process, modelled at the bit level:
// each character is the bit pattern a UART puts on the wire (start bit, data
// bits least significant first, parity bit, stop bits), framed again by the
// receiving end with its own settings (the rule is in uart_wire.h).
//
// What a receiving end gets:
// - every framed character, with its framing and parity error flags set as a
//   UART's status bits would report them; nothing is dropped for an error, the
//   receiver decides (a board ignores bad characters, the loader's port driver
//   hands over their value as a port with parity checking off does);
// - a Break event when the other end starts holding a break. While a break is
//   held that end puts no characters on the line: what it sends is lost (the
//   transcript marks it). Characters of that end still in flight when the
//   break starts are cut off.
// - Characters are framed with the receiver's settings at the moment they are
//   sent. With pacing on, a receiver that changes its settings while paced
//   characters are still in flight gets them as framed at the send.
//
// Pacing (off by default: everything arrives at once, so tests run fast): each
// end's transmitter sends one character after the other at its own rate, a
// character taking start + data + parity + stop bit times, and a character is
// received at its stop-bit sample. 100 bytes at 9600 8N1 take about 104 ms.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vadra/sim/line_faults.h"
#include "vadra/sim/line_transcript.h"
#include "vadra/sim/uart.h"

namespace vadra::sim {

class VirtualLine;

// One end of a VirtualLine. Thread-safe: the loader and the board may use
// their ends from different threads.
class LineEnd : public BoardPort {
 public:
  LineEnd(const LineEnd&) = delete;
  LineEnd& operator=(const LineEnd&) = delete;

  // BoardPort
  void SetFormat(const UartFormat& format) override;
  UartFormat Format() const override;
  void Send(const uint8_t* data, size_t n) override;  // never waits, even with pacing
  // Framed in `format` as one act, so nothing the peer sends meanwhile is
  // framed in it.
  void SendAs(const UartFormat& format, const uint8_t* data, size_t n) override;
  bool Receive(Received& out, std::chrono::microseconds wait) override;
  void PurgeInput() override;
  bool Lenient() const override { return false; }

  // Beyond what a board needs: the loader's side.
  void PurgeOutput();                                   // drops what this end has not yet put on the wire
  void SetBreak(bool on);                                // holds this end's transmit line spacing
  bool WaitReadable(std::chrono::microseconds bound);   // a received event waits
  size_t Pending() const;                                // events waiting to be received
  // When this end's transmitter will have put its last queued bit on the wire
  // (now when it is idle, and always without pacing).
  std::chrono::steady_clock::time_point TransmitDone() const;
  LineSide Side() const { return static_cast<LineSide>(side_); }

 private:
  friend class VirtualLine;
  LineEnd(VirtualLine& line, int side) : line_(line), side_(side) {}
  VirtualLine& line_;
  int side_;
};

enum class Direction : uint8_t { LoaderToBoard, BoardToLoader };

class VirtualLine {
 public:
  explicit VirtualLine(const UartFormat& loaderFormat = {}, const UartFormat& boardFormat = {});
  ~VirtualLine();
  VirtualLine(const VirtualLine&) = delete;
  VirtualLine& operator=(const VirtualLine&) = delete;

  LineEnd& loader() { return loader_; }
  LineEnd& board() { return board_; }
  LineEnd& end(LineSide side) { return side == LineSide::Loader ? loader_ : board_; }

  void SetPacing(bool on);
  bool Pacing() const;

  // Faults on the characters travelling one way. Replaces what was set and
  // restarts the decisions from the seed.
  void SetFaults(Direction direction, const LineFaults& faults);
  // Chosen losses beside the rates: every character of a send `lose` picks
  // is lost whole (a frame that never arrives). Asked once per send of that
  // direction, in order, with the line's lock held: it must not call back
  // into the line. An empty function loses nothing.
  using SendChoice = std::function<bool(const uint8_t* data, size_t n)>;
  void SetLostSends(Direction direction, SendChoice lose);

  // Changes the characters of one send, as the receiving end will get them,
  // before the seeded faults: a deterministic fault (a frame's bytes changed
  // so that its sum still holds). Called with the line's lock held: it must
  // not call back into the line. An empty function removes it.
  using Rewrite = std::function<void(std::vector<uint8_t>& heard)>;
  void SetRewrite(Direction direction, Rewrite rewrite);

  // A copy of the events so far, in the order they were recorded (a paced
  // Received entry carries the time its first character arrives, which can lie
  // after later entries; WriteTranscript sorts by time).
  std::vector<LineEvent> Transcript() const;
  void ClearTranscript();
  void SetRecording(bool on);  // on by default
  // Sees every event as it is recorded, with the line's lock held: it must not
  // call back into the line. An empty function removes it.
  void SetObserver(std::function<void(const LineEvent&)> observer);

 private:
  friend class LineEnd;
  using Clock = std::chrono::steady_clock;
  struct InFlight {
    Received rx;
    Clock::time_point ready;      // when the receiver has it
    Clock::time_point wireStart;  // when its first bit went on the wire
  };
  struct EndState {
    UartFormat format;
    bool breakHeld = false;
    Clock::time_point transmitFree{};  // this end's transmitter is busy until then
    std::deque<InFlight> inbox;         // what this end receives
    std::condition_variable readable;
    FaultStream faults;                 // applied to what this end receives
    SendChoice lostSends;               // the same, chosen sends lost whole
    Rewrite rewrite;                    // applied first, to each send as a whole
  };

  void SetFormat(int side, const UartFormat& format);
  UartFormat Format(int side) const;
  void Send(int side, const uint8_t* data, size_t n);
  void SendAs(int side, const UartFormat& format, const uint8_t* data, size_t n);
  bool Receive(int side, Received& out, std::chrono::microseconds wait);
  void PurgeInput(int side);
  void PurgeOutput(int side);
  void SetBreak(int side, bool on);
  bool WaitReadable(int side, std::chrono::microseconds bound);
  size_t Pending(int side) const;
  Clock::time_point TransmitDone(int side) const;

  // Lock held by the callers of these.
  void Record(LineEvent event, Clock::time_point at);
  void SendLocked(int side, const UartFormat& txFormat, const uint8_t* data, size_t n);
  bool FrontReady(const EndState& s, Clock::time_point now) const;

  mutable std::mutex mutex_;
  const Clock::time_point created_;
  EndState ends_[2];
  bool pacing_ = false;
  bool recording_ = true;
  std::vector<LineEvent> transcript_;
  std::function<void(const LineEvent&)> observer_;
  LineEnd loader_;
  LineEnd board_;
};

}  // namespace vadra::sim
