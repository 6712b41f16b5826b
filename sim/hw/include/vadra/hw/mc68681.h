#pragma once
// An MC68681 DUART on the 68000 bus: its sixteen registers at the odd bytes
// base + 2n + 1 (the even bytes are not driven: they read 0xFF and ignore
// writes), two channels with their mode, clock-select and command registers,
// the 3-character receive FIFOs, the interrupt logic and the counter/timer.
//
// Time: a channel's characters take their line time in simulated cycles.
// What arrives from the line is queued on the channel's wire and reaches the
// receiver one character time after the one before it, so a burst from an
// unpaced line still comes in at the line's pace, and a program that does
// not read the FIFO in time loses characters to overrun as on the real part.
//
// A channel can be attached to a BoardPort (the board's end of the virtual
// line): the port is given the receiver's format (rate from the clock
// select, parity mode and character length from MR1, stop bits from MR2),
// each transmitted character is sent on it (in the transmitter's format when
// that differs), and start/stop break drive the line's break where the port
// can carry one.
//
// Rates: ACR bit 7 selects set 1 or set 2 of the baud-rate generator.
// Clock-select code 0xD is the counter/timer in timer mode (its square wave
// is the 16x clock: rate = source / (32 * preload), source X1 = 3.6864 MHz or
// X1/16; a preload below 2, less than the part allows in timer mode, gives
// no clock and no counter-ready); codes 0xE and 0xF are the IP3/IP4
// (channel B: IP5) clock pins, which this board leaves unconnected, so they
// give no clock and the channel neither sends nor receives. Channel modes other than normal (echo and
// loopback) are not modelled, nor RTS/CTS flow control.
//
// Overruns() counts every character lost to overrun, where the status bit
// only says that one was; the count survives the reset-error-status and
// reset-receiver commands and is cleared by Reset() alone.
//
// A received break puts one 0x00 character with RB set into the FIFO and sets
// the channel's delta-break bit; the line reports only the start of a break,
// so its end is taken to be the next character, which sets delta-break again.
#include <cstdint>
#include <deque>

#include "vadra/hw/device.h"
#include "vadra/sim/uart.h"

namespace vadra::sim {

class Mc68681 : public Device {
 public:
  static constexpr uint32_t kCrystalHz = 3686400;
  static constexpr uint32_t kSize = 0x20;  // bytes of bus space

  // Status register bits.
  static constexpr uint8_t kRxRdy = 0x01, kFFull = 0x02, kTxRdy = 0x04, kTxEmt = 0x08;
  static constexpr uint8_t kOverrun = 0x10, kParityError = 0x20, kFramingError = 0x40, kReceivedBreak = 0x80;

  Mc68681(const SimTime& time, int interruptLevel);

  // Channel 0 is A, 1 is B. nullptr detaches.
  void Attach(int channel, BoardPort* port);
  // A character or the start of a break arriving at the channel's RxD now.
  void Receive(int channel, const Received& event);
  // The receiver's line format (baud 0: no clock).
  UartFormat Format(int channel) const;
  // What the transmitter is set to.
  UartFormat TransmitFormat(int channel) const;
  // Characters the channel's receiver lost to overrun since Reset().
  uint32_t Overruns(int channel) const { return ch_[channel].overruns; }
  // Input port pins IP0..IP5 (unconnected pins are pulled high).
  void SetInputPin(int pin, bool high);
  uint8_t OutputPort() const { return opr_; }
  // Register reads and writes by the bus since the part was made: whether a
  // program is at work on it.
  uint64_t Accesses() const { return accesses_; }

  uint8_t Read8(uint32_t offset) override;
  void Write8(uint32_t offset, uint8_t value) override;
  void Advance() override;
  uint64_t NextEvent() const override;
  int InterruptLevel() const override;
  int AcknowledgeInterrupt() override { return ivr_; }
  void Reset() override;

 private:
  struct Slot {
    uint8_t value = 0;
    uint8_t status = 0;  // RB FE PE, as SR bits 7..5
  };
  struct Incoming {
    Received rx;
    uint64_t at = 0;  // when the receiver has it
  };
  struct Channel {
    uint8_t mr1 = 0, mr2 = 0;
    bool atMr2 = false;
    uint8_t csr = 0;
    bool rxOn = false, txOn = false;
    // receiver
    Slot fifo[3];
    int count = 0;
    bool shiftHeld = false;  // a character waits in the shift register for room
    Slot shift;
    bool overrun = false;
    uint32_t overruns = 0;
    uint8_t blockErrors = 0;
    uint8_t lastRead = 0;
    bool inBreak = false;
    bool deltaBreak = false;
    std::deque<Incoming> wire;
    uint64_t wireFree = 0;  // the next character can be in no sooner
    // transmitter
    bool holdFull = false;
    uint8_t hold = 0;
    bool shiftBusy = false;
    uint8_t shiftChar = 0;
    uint64_t shiftDone = 0;
    bool breakWanted = false, breakOn = false;
    // line
    BoardPort* port = nullptr;
    UartFormat given{};
    bool formatGiven = false;
  };

  uint8_t ReadRegister(int reg);
  void WriteRegister(int reg, uint8_t value);
  uint8_t StatusOf(const Channel& c) const;
  uint8_t Isr() const;
  uint8_t ReadFifo(Channel& c);
  void Command(int channel, uint8_t value);
  void Transmit(int channel, uint8_t value);
  void StartShift(int channel, uint8_t value);
  void Deliver(Channel& c, const Received& rx);
  void SetBreak(Channel& c, bool on);
  void GiveFormat(int channel);
  uint32_t RateOf(uint8_t code) const;
  uint32_t TimerRate() const;
  uint64_t TimerPeriodCycles() const;  // one square-wave cycle (timer) or one count of N (counter)
  uint64_t CharacterCycles(const UartFormat& f) const;

  const SimTime& time_;
  const int level_;
  Channel ch_[2];
  uint8_t acr_ = 0, imr_ = 0, ivr_ = 0x0F, opcr_ = 0, opr_ = 0;
  uint64_t accesses_ = 0;
  uint8_t ctur_ = 0, ctlr_ = 0;
  bool counterReady_ = false;
  bool counterRunning_ = false;  // counter mode: started by the start command
  uint64_t counterStart_ = 0;
  uint64_t timerNext_ = kNever;
  uint8_t inputs_ = 0x3F;
  uint8_t ipcrDelta_ = 0;  // IP3..IP0 changes, IPCR bits 7..4
};

}  // namespace vadra::sim
