/*
 * Serial channels, counter and interrupt state catch up with simulated time on demand: bus
 * accesses and arriving characters call Advance before anything else. A received character goes
 * from Receive to the channel's wire, then through Deliver into the FIFO, and leaves by ReadFifo.
 * A sent one goes from Transmit to StartShift, or waits in the holding register until Advance
 * finds the shift register free. Register writes that can change a rate or format end in
 * GiveFormat, which keeps the port informed. Interrupts are worked out afresh from channel status
 * by Isr, so no separate request flag has to be kept in step.
 */
#include "vadra/hw/mc68681.h"

#include <algorithm>

#include "vadra/sim/uart_wire.h"
#include "vadra/sim/virtual_line.h"

namespace vadra::sim {

namespace {

// Baud-rate generator, clock-select codes 0x0..0xC of the two sets (134.5 is
// given as 134: the line counts whole rates).
constexpr uint32_t kSet1[13] = {50, 110, 134, 200, 300, 600, 1200, 1050, 2400, 4800, 7200, 9600, 38400};
constexpr uint32_t kSet2[13] = {75, 110, 134, 150, 300, 600, 1200, 2000, 2400, 4800, 1800, 9600, 19200};

// The least preload the part allows in timer mode; below it the square
// wave is not defined, so it gives no clock here.
constexpr uint32_t kTimerMinPreload = 2;

// Register numbers are the bus offset shifted right by one. Where a name has two parts, the first
// is the read side and the second the write side. Channel B repeats the first four at 8 to 11.
enum : int {
  kMr = 0, kSrCsr = 1, kCr = 2, kRhrThr = 3, kIpcrAcr = 4, kIsrImr = 5, kCurCtur = 6, kClrCtlr = 7,
  kIvr = 12, kIpOpcr = 13, kStartSetOp = 14, kStopResetOp = 15,
};

// ISR / IMR bits.
constexpr uint8_t kIsrTxRdyA = 0x01, kIsrRxA = 0x02, kIsrBreakA = 0x04, kIsrCounter = 0x08;
constexpr uint8_t kIsrTxRdyB = 0x10, kIsrRxB = 0x20, kIsrBreakB = 0x40, kIsrInput = 0x80;

}  // namespace

Mc68681::Mc68681(const SimTime& time, int interruptLevel) : time_(time), level_(interruptLevel) { live_ = true; }

// ---- line side --------------------------------------------------------------------

UartFormat Mc68681::Format(int channel) const {
  const Channel& c = ch_[channel];
  UartFormat f;
  // The high half of csr clocks the receiver and the low half the transmitter: with set 1, 0xBB
  // gives 9600 baud to both.
  f.baud = RateOf(static_cast<uint8_t>(c.csr >> 4));
  // An mr1 of 0x13 gives 5 + 3 = 8 data bits and, from bits 4..3 = 2, no parity.
  f.dataBits = static_cast<uint8_t>(5 + (c.mr1 & 3));
  const bool high = c.mr1 & 0x04;
  switch ((c.mr1 >> 3) & 3) {
    case 0: f.parity = high ? Parity::Odd : Parity::Even; break;
    case 1: f.parity = high ? Parity::Mark : Parity::Space; break;  // forced parity
    case 2: f.parity = Parity::None; break;
    default: f.parity = high ? Parity::Mark : Parity::Space; break;  // multidrop: the A/D bit
  }
  // MR2 bits 3..0: 0x0..0x7 are 0.563 to 1 stop bits, 0x8..0xF 1.563 to 2.
  f.stopBits = (c.mr2 & 0x0F) >= 8 ? 2 : 1;
  return f;
}

UartFormat Mc68681::TransmitFormat(int channel) const {
  UartFormat f = Format(channel);
  f.baud = RateOf(static_cast<uint8_t>(ch_[channel].csr & 0x0F));
  return f;
}

void Mc68681::Attach(int channel, BoardPort* port) {
  Channel& c = ch_[channel];
  c.port = port;
  // Forgets what the former port was told, so the new one gets the format even if it has not
  // changed.
  c.formatGiven = false;
  GiveFormat(channel);
}

// Must run after any change to a mode, clock-select, auxiliary control or preload register, since
// each can alter a channel's format or give it a clock.
void Mc68681::GiveFormat(int channel) {
  Channel& c = ch_[channel];
  // A transmitter left without a clock resumes once it has one again.
  if (c.shiftBusy && c.shiftDone == kNever) {
    const uint64_t cc = CharacterCycles(TransmitFormat(channel));
    if (cc != kNever) {
      // StartShift returned before sending when there was no clock, so the kept character has not
      // gone out yet and is started afresh.
      c.shiftBusy = false;
      StartShift(channel, c.shiftChar);
    }
  }
  if (c.port == nullptr) return;
  const UartFormat f = Format(channel);
  if (c.formatGiven && f == c.given) return;
  c.port->SetFormat(f);
  c.given = f;
  c.formatGiven = true;
}

void Mc68681::Receive(int channel, const Received& event) {
  // Characters already due are delivered first, before this one joins the queue.
  Advance();
  Channel& c = ch_[channel];
  const uint64_t cc = CharacterCycles(Format(channel));
  if (cc == kNever) return;  // no receive clock: nothing is assembled
  const uint64_t now = time_.cycles;
  // An idle line delivers at once and a busy one waits its turn. With ten bits at 9600 baud and 16
  // MHz, a character takes 16666 cycles, so three arriving together at cycle 1000 are due at 1000,
  // 17666 and 34332.
  const uint64_t at = std::max(now, c.wireFree);
  c.wireFree = at + cc;
  c.wire.push_back({event, at});
}

void Mc68681::SetInputPin(int pin, bool high) {
  if (pin < 0 || pin > 5) return;
  const uint8_t bit = static_cast<uint8_t>(1u << pin);
  const bool was = inputs_ & bit;
  inputs_ = static_cast<uint8_t>(high ? inputs_ | bit : inputs_ & ~bit);
  // Only a real change on IP0..IP3 is recorded, in the upper four bits; setting a pin to the level
  // it already has leaves no trace.
  if (pin <= 3 && was != high) ipcrDelta_ |= static_cast<uint8_t>(bit << 4);
}

// ---- rates and time ----------------------------------------------------------------

uint32_t Mc68681::TimerRate() const {
  if (!(acr_ & 0x40)) return 0;  // counter mode gives no square wave
  const uint32_t preload = static_cast<uint32_t>(ctur_) << 8 | ctlr_;
  if (preload < kTimerMinPreload) return 0;
  switch ((acr_ >> 4) & 3) {
    // A preload of 12 gives 3686400 / 384 = 9600 baud.
    case 2: return kCrystalHz / (32 * preload);
    case 3: return kCrystalHz / 16 / (32 * preload);
    default: return 0;  // IP2 is not connected
  }
}

uint32_t Mc68681::RateOf(uint8_t code) const {
  if (code < 13) return (acr_ & 0x80) ? kSet2[code] : kSet1[code];
  if (code == 0x0D) return TimerRate();
  return 0;  // IP3/IP4/IP5 clock pins: not connected on this board
}

uint64_t Mc68681::TimerPeriodCycles() const {
  const uint64_t preload = static_cast<uint64_t>(ctur_) << 8 | ctlr_;
  uint64_t sourceHz = 0;
  if (acr_ & 0x40) {
    const int src = (acr_ >> 4) & 3;
    sourceHz = src == 2 ? kCrystalHz : src == 3 ? kCrystalHz / 16 : 0;
  } else if (((acr_ >> 4) & 3) == 3) {
    sourceHz = kCrystalHz / 16;
  }
  // Counter mode runs here from X1/16 alone; other sources leave sourceHz at 0 and so give no
  // period.
  if (sourceHz == 0 || preload == 0) return kNever;
  if ((acr_ & 0x40) && preload < kTimerMinPreload) return kNever;
  // Timer: one square-wave cycle is twice the preload; counter: the preload.
  const uint64_t clocks = (acr_ & 0x40) ? 2 * preload : preload;
  // At least one cycle, because callers divide by the result. At 16 MHz a timer preload of 12 from
  // X1 gives 24 * 16000000 / 3686400 = 104 cycles.
  return std::max<uint64_t>(1, clocks * time_.hz / sourceHz);
}

uint64_t Mc68681::CharacterCycles(const UartFormat& f) const {
  // Callers must test for kNever before adding it to a time: it is the largest 64-bit value and
  // the sum would wrap.
  if (f.baud == 0) return kNever;
  return uint64_t{BitsPerCharacter(f)} * time_.hz / f.baud;
}

void Mc68681::Advance() {
  const uint64_t now = time_.cycles;
  for (int n = 0; n < 2; ++n) {
    Channel& c = ch_[n];
    while (!c.wire.empty() && c.wire.front().at <= now) {
      const Received rx = c.wire.front().rx;
      c.wire.pop_front();
      Deliver(c, rx);
    }
    if (c.shiftBusy && now >= c.shiftDone) {
      c.shiftBusy = false;
      // During a break the held character stays where it is; the stop-break command sends it.
      if (c.holdFull && !c.breakOn) {
        c.holdFull = false;
        StartShift(n, c.hold);
      }
    }
    // A requested break waits until both the shift and holding registers have emptied, so
    // characters written earlier go out first.
    if (!c.shiftBusy && !c.holdFull && c.breakWanted && !c.breakOn) SetBreak(c, true);
  }
  if (now >= timerNext_) {
    counterReady_ = true;
    if (acr_ & 0x40) {
      const uint64_t period = TimerPeriodCycles();
      if (period == kNever) {
        timerNext_ = kNever;
      } else {
        // Steps over all the periods missed and keeps the phase. With timerNext_ 1000, period 104
        // and now 1250, it adds 3 * 104 and lands on 1312.
        timerNext_ += ((now - timerNext_) / period + 1) * period;
      }
    } else {
      timerNext_ = kNever;  // the counter rolls on from 0xFFFF; ready stays until stopped
    }
  }
}

uint64_t Mc68681::NextEvent() const {
  uint64_t next = timerNext_;
  for (const Channel& c : ch_) {
    // The front is enough: Receive queues characters with due times that do not decrease.
    if (!c.wire.empty()) next = std::min(next, c.wire.front().at);
    if (c.shiftBusy) next = std::min(next, c.shiftDone);
  }
  return next;
}

// ---- receiver ------------------------------------------------------------------------

void Mc68681::Deliver(Channel& c, const Received& rx) {
  if (!c.rxOn) return;  // a disabled receiver assembles nothing
  Slot s;
  if (rx.kind == Received::Kind::Break) {
    s.status = kReceivedBreak;
    c.inBreak = true;
    c.deltaBreak = true;
  } else {
    if (c.inBreak) {  // the line is marking again
      c.inBreak = false;
      c.deltaBreak = true;
    }
    s.value = rx.value;
    s.status = static_cast<uint8_t>((rx.framingError ? kFramingError : 0) | (rx.parityError ? kParityError : 0));
  }
  // Gathered in both error modes, but StatusOf reports it only in block mode.
  c.blockErrors |= s.status;
  if (c.count < 3) {
    c.fifo[c.count++] = s;
  } else if (!c.shiftHeld) {
    c.shift = s;  // waits in the shift register for room in the FIFO
    c.shiftHeld = true;
  } else {
    // The newest character replaces the waiting one and the FIFO is untouched. If A to E arrive
    // unread, A, B and C stay in the FIFO, E replaces D, and overruns goes up by one.
    c.shift = s;  // the character held before is lost
    c.overrun = true;
    ++c.overruns;
  }
}

uint8_t Mc68681::ReadFifo(Channel& c) {
  // An empty FIFO repeats the last character read and changes no state.
  if (c.count == 0) return c.lastRead;
  c.lastRead = c.fifo[0].value;
  c.fifo[0] = c.fifo[1];
  c.fifo[1] = c.fifo[2];
  --c.count;
  if (c.shiftHeld) {
    // shiftHeld is set only while the FIFO is full, so the slot just freed is the last one and
    // arrival order is kept.
    c.fifo[c.count++] = c.shift;
    c.shiftHeld = false;
  }
  return c.lastRead;
}

uint8_t Mc68681::StatusOf(const Channel& c) const {
  uint8_t s = 0;
  if (c.count > 0) s |= kRxRdy;
  if (c.count == 3) s |= kFFull;
  if (c.txOn && !c.holdFull) s |= kTxRdy;
  // A character waiting for a clock keeps shiftBusy set, so the transmitter does not report empty
  // until it has really gone out.
  if (c.txOn && !c.holdFull && !c.shiftBusy) s |= kTxEmt;
  if (c.overrun) s |= kOverrun;
  // MR1 bit 5: block mode reports every error since the last reset of the
  // error status, character mode those of the character at the FIFO's top.
  if (c.mr1 & 0x20) {
    s |= c.blockErrors;
  } else if (c.count > 0) {
    s |= c.fifo[0].status;
  }
  return s;
}

// ---- transmitter ------------------------------------------------------------------------

void Mc68681::StartShift(int channel, uint8_t value) {
  Channel& c = ch_[channel];
  c.shiftBusy = true;
  c.shiftChar = value;  // kept for a transmitter waiting for its clock
  const UartFormat tx = TransmitFormat(channel);
  const uint64_t cc = CharacterCycles(tx);
  if (cc == kNever) {
    c.shiftDone = kNever;
    return;
  }
  c.shiftDone = time_.cycles + cc;
  if (c.port == nullptr) return;
  const UartFormat rx = Format(channel);
  // The port holds one format at a time, so the transmitter's is set just for this character and
  // the receiver's put back. That keeps c.given true to what the port has.
  if (!(tx == rx)) c.port->SetFormat(tx);
  c.port->Send(&value, 1);
  if (!(tx == rx)) c.port->SetFormat(rx);
}

void Mc68681::Transmit(int channel, uint8_t value) {
  Channel& c = ch_[channel];
  // With the transmitter off the character is dropped, not held.
  if (!c.txOn) return;
  if (!c.shiftBusy && !c.holdFull && !c.breakOn && !c.breakWanted) {
    StartShift(channel, value);
    return;
  }
  c.hold = value;  // a full holding register is overwritten
  c.holdFull = true;
}

void Mc68681::SetBreak(Channel& c, bool on) {
  c.breakOn = on;
  // The cast gives null for a detached port or one that cannot carry a break; breakOn is still
  // set, so the transmitter behaves the same either way.
  if (auto* end = dynamic_cast<LineEnd*>(c.port)) end->SetBreak(on);
}

// One write carries a command in bits 6..4 and the enable bits in 3..0. The command runs first, so
// 0x25 resets the receiver and then turns on both receiver and transmitter.
void Mc68681::Command(int channel, uint8_t value) {
  Channel& c = ch_[channel];
  switch ((value >> 4) & 7) {
    case 1: c.atMr2 = false; break;
    case 2:  // reset receiver
      c.rxOn = false;
      c.count = 0;
      c.shiftHeld = false;
      c.overrun = false;
      break;
    case 3:  // reset transmitter: what is being sent is cut off
      c.txOn = false;
      c.holdFull = false;
      c.shiftBusy = false;
      c.breakWanted = false;
      if (c.breakOn) SetBreak(c, false);
      break;
    case 4:  // reset error status
      c.overrun = false;
      c.blockErrors = 0;
      for (Slot& s : c.fifo) s.status = 0;
      c.shift.status = 0;
      break;
    case 5: c.deltaBreak = false; break;
    case 6:  // start break, once the transmitter is empty
      if (!c.txOn) break;
      c.breakWanted = true;
      // If something is still being sent, Advance starts the break later.
      if (!c.shiftBusy && !c.holdFull) SetBreak(c, true);
      break;
    case 7:
      // Also cancels a break that was asked for but has not begun.
      c.breakWanted = false;
      if (c.breakOn) SetBreak(c, false);
      if (c.holdFull && !c.shiftBusy) {
        c.holdFull = false;
        StartShift(channel, c.hold);
      }
      break;
    default: break;
  }
  // With both bits of a pair set, or neither, the enable state stays as it was.
  if ((value & 0x03) == 0x01) c.rxOn = true;
  if ((value & 0x03) == 0x02) c.rxOn = false;
  if ((value & 0x0C) == 0x04) c.txOn = true;
  if ((value & 0x0C) == 0x08) c.txOn = false;  // what is queued still goes out
}

// ---- registers --------------------------------------------------------------------------

uint8_t Mc68681::Isr() const {
  uint8_t isr = 0;
  const uint8_t a = StatusOf(ch_[0]), b = StatusOf(ch_[1]);
  if (a & kTxRdy) isr |= kIsrTxRdyA;
  // Bit 6 of MR1 moves the receive interrupt from the first character to a full FIFO.
  if (a & ((ch_[0].mr1 & 0x40) ? kFFull : kRxRdy)) isr |= kIsrRxA;
  if (ch_[0].deltaBreak) isr |= kIsrBreakA;
  if (counterReady_) isr |= kIsrCounter;
  if (b & kTxRdy) isr |= kIsrTxRdyB;
  if (b & ((ch_[1].mr1 & 0x40) ? kFFull : kRxRdy)) isr |= kIsrRxB;
  if (ch_[1].deltaBreak) isr |= kIsrBreakB;
  // Each of the low four bits of acr_ lets one pin's change through, so the recorded changes are
  // shifted down to line up with them.
  if ((ipcrDelta_ >> 4) & acr_ & 0x0F) isr |= kIsrInput;
  return isr;
}

int Mc68681::InterruptLevel() const { return (Isr() & imr_) ? level_ : 0; }

// Several reads act on the device: the mode register pointer moves, the FIFO pops, recorded pin
// changes are cleared, and registers 14 and 15 start and stop the counter. A debugger or log must
// not read through here idly.
uint8_t Mc68681::ReadRegister(int reg) {
  if (reg < 4 || (reg >= 8 && reg < 12)) {
    Channel& c = ch_[reg >> 3];
    switch (reg & 3) {
      case kMr: {
        const uint8_t v = c.atMr2 ? c.mr2 : c.mr1;
        // After the first access the pointer stays on MR2 until command 1 or Reset moves it back.
        c.atMr2 = true;
        return v;
      }
      case kSrCsr: return StatusOf(c);
      case kCr: return 0xFF;  // test registers
      default: return ReadFifo(c);
    }
  }
  switch (reg) {
    case kIpcrAcr: {
      const uint8_t v = static_cast<uint8_t>((ipcrDelta_ & 0xF0) | (inputs_ & 0x0F));
      ipcrDelta_ = 0;
      return v;
    }
    case kIsrImr: return Isr();
    case kCurCtur:
    case kClrCtlr: {
      uint32_t value = static_cast<uint32_t>(ctur_) << 8 | ctlr_;
      if (counterRunning_) {
        const uint64_t period = TimerPeriodCycles();
        const uint64_t preload = value ? value : 0x10000;
        // The count is worked out from the time since the start command. With preload 1000,
        // halfway through the period it reads 500; one count past zero the mask makes it 0xFFFF. A
        // counter not running reads as its preload.
        if (period != kNever) value = static_cast<uint32_t>((preload - (time_.cycles - counterStart_) * preload / period) & 0xFFFF);
      }
      return static_cast<uint8_t>(reg == kCurCtur ? value >> 8 : value);
    }
    case kIvr: return ivr_;
    case kIpOpcr: return static_cast<uint8_t>(0xC0 | inputs_);
    case kStartSetOp:  // start counter command
      if (acr_ & 0x40) {
        const uint64_t period = TimerPeriodCycles();
        // In timer mode the start command begins a fresh period from now.
        timerNext_ = period == kNever ? kNever : time_.cycles + period;
      } else {
        counterRunning_ = true;
        counterStart_ = time_.cycles;
        const uint64_t period = TimerPeriodCycles();
        timerNext_ = period == kNever ? kNever : time_.cycles + period;
      }
      return 0xFF;
    case kStopResetOp:  // stop counter command
      counterReady_ = false;
      // In timer mode stopping only clears the ready bit, and the square wave goes on clocking the
      // channels.
      if (!(acr_ & 0x40)) {
        counterRunning_ = false;
        timerNext_ = kNever;
      }
      return 0xFF;
    default: return 0xFF;
  }
}

void Mc68681::WriteRegister(int reg, uint8_t value) {
  if (reg < 4 || (reg >= 8 && reg < 12)) {
    const int n = reg >> 3;
    Channel& c = ch_[n];
    switch (reg & 3) {
      case kMr:
        if (c.atMr2) {
          c.mr2 = value;
        } else {
          c.mr1 = value;
          c.atMr2 = true;
        }
        GiveFormat(n);
        return;
      case kSrCsr:
        c.csr = value;
        GiveFormat(n);
        return;
      case kCr: Command(n, value); return;
      default: Transmit(n, value); return;
    }
  }
  switch (reg) {
    case kIpcrAcr:
      acr_ = value;
      if (acr_ & 0x40) {  // timer mode runs freely
        const uint64_t period = TimerPeriodCycles();
        // Each write that leaves timer mode selected restarts the period, even with the same
        // value.
        timerNext_ = period == kNever ? kNever : time_.cycles + period;
      }
      // This register picks the baud-rate set and the timer source, so both channels may have a
      // new rate.
      GiveFormat(0);
      GiveFormat(1);
      return;
    case kIsrImr: imr_ = value; return;
    case kCurCtur:
    case kClrCtlr:
      (reg == kCurCtur ? ctur_ : ctlr_) = value;
      // Timer mode set before a usable preload: the square wave starts now.
      if ((acr_ & 0x40) && timerNext_ == kNever) {
        // A timer already running is left alone; Advance uses the new preload from its next step
        // on.
        const uint64_t period = TimerPeriodCycles();
        if (period != kNever) timerNext_ = time_.cycles + period;
      }
      GiveFormat(0);
      GiveFormat(1);
      return;
    case kIvr: ivr_ = value; return;
    case kIpOpcr: opcr_ = value; return;
    case kStartSetOp: opr_ |= value; return;
    // Ones in the value clear bits and zeros leave them: 0x05 with 0x04 written becomes 0x01.
    case kStopResetOp: opr_ &= static_cast<uint8_t>(~value); return;
    default: return;
  }
}

uint8_t Mc68681::Read8(uint32_t offset) {
  ++accesses_;
  // Catching up first makes the status, FIFO and counter values current at the moment of the
  // access.
  Advance();
  if (!(offset & 1) || offset >= kSize) return 0xFF;  // even bytes: D15..D8 not driven
  return ReadRegister(static_cast<int>(offset >> 1));
}

void Mc68681::Write8(uint32_t offset, uint8_t value) {
  ++accesses_;
  Advance();
  if (!(offset & 1) || offset >= kSize) return;
  WriteRegister(static_cast<int>(offset >> 1), value);
}

// Mode, clock-select, auxiliary control and preload registers keep their values, so the line
// formats do not change and the port need not be told. FIFO slots are not wiped, as a count of 0
// already hides them.
void Mc68681::Reset() {
  for (int n = 0; n < 2; ++n) {
    Channel& c = ch_[n];
    c.atMr2 = false;
    c.rxOn = c.txOn = false;
    c.count = 0;
    c.shiftHeld = false;
    c.overrun = false;
    c.overruns = 0;
    c.blockErrors = 0;
    c.holdFull = false;
    c.shiftBusy = false;
    c.breakWanted = false;
    // The line is released through the port here; clearing the flag alone would leave the far end
    // in a break.
    if (c.breakOn) SetBreak(c, false);
    c.deltaBreak = false;
  }
  imr_ = 0;
  ivr_ = 0x0F;
  opcr_ = 0;
  opr_ = 0;
  counterReady_ = false;
  counterRunning_ = false;
  timerNext_ = kNever;
  ipcrDelta_ = 0;
}

}  // namespace vadra::sim
