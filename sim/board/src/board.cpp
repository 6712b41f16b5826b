#include "vadra/sim/board.h"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "board_facts.h"
#include "board_memory.h"
#include "frame_reader.h"
#include "image_check.h"
#include "vadra/hw/processor.h"

namespace vadra::sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kWakeRequest[] = {0x10, 0x27, 0x10, 0x03};
constexpr uint8_t kSyncRequest[] = {0x10, 0x1E, 0x54, 0x10, 0x03};
constexpr uint8_t kKind5Message[] = {0x10, 0x3F, 0x8C, 0x10, 0x03};
constexpr uint8_t kKind9Message[] = {0x10, 0x1E, 0x4D, 0x10, 0x03};
constexpr uint8_t kPing = 0x05;

// A frame whose bytes stop coming for this long is abandoned, so that a lost
// byte costs one frame and not the frames after it.
constexpr auto kFrameGap = std::chrono::milliseconds(200);
constexpr auto kReceiveTurn = std::chrono::milliseconds(20);

// Called code that has not returned after this many processor cycles (about
// 60 ms at the nominal 16 MHz) is taken to have run away. A register stub
// needs some 60.
constexpr uint64_t kCallCycles = 1000000;
// The executed monitor runs in slices of simulated time kept level with the
// wall clock; behind by more than kMaxLag (a slow host), it drops the debt
// and simulated time runs slower than real time.
constexpr auto kSlice = std::chrono::milliseconds(2);
constexpr auto kMaxLag = std::chrono::milliseconds(100);
constexpr auto kBehindPause = std::chrono::microseconds(100);

const char* ExceptionName(uint32_t vector) {
  switch (vector) {
    case 2: return "bus error";
    case 3: return "address error";
    case 4: return "illegal instruction";
    case 5: return "divide by zero";
    case 6: return "CHK";
    case 7: return "TRAPV";
    case 8: return "privilege violation";
    case 9: return "trace";
    case 10: return "line A";
    case 11: return "line F";
    case 14: return "format error";
    case 15: return "uninitialised interrupt";
    case 24: return "spurious interrupt";
    default:
      if (vector >= 25 && vector <= 31) return "autovector interrupt";
      if (vector >= 32 && vector <= 47) return "TRAP";
      return "exception";
  }
}

uint32_t BigEndian(const std::vector<uint8_t>& p, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | p[at + i];
  return v;
}

}  // namespace

const char* PhaseName(BoardPhase phase) {
  switch (phase) {
    case BoardPhase::Asleep: return "asleep";
    case BoardPhase::Woken: return "woken";
    case BoardPhase::Boot: return "boot firmware";
    case BoardPhase::Monitor: return "monitor";
    case BoardPhase::Crashed: return "silent";
  }
  return "?";
}

class Board::Impl {
 public:
  Impl(BoardPort& port, const BoardOptions& options)
      : port_(port), opt_(options), lenient_(port.Lenient()), memory_(options.kind), rng_(options.seed) {
    st_.kind = opt_.kind;
    if (!opt_.monitorImage.empty() && !ParseImageText(opt_.monitorImage, image_, imageError_))
      imageError_ = "monitor image: " + imageError_;
    expected_ = facts::RegisterSetup(opt_.kind);
    Am29f400::Timing timing;
    timing.sectorEraseMs = opt_.sectorEraseMs;
    timing.chipEraseMs = opt_.eraseMs;
    memory_.Flash().SetTiming(timing);
    memory_.Flash().SetEraseFails(opt_.eraseFails);
    if (facts::IsM68k(opt_.kind)) {
      cpu_ = std::make_unique<Processor>(memory_.Bus(), memory_.Time());
      memory_.SetRegisterObserver([this](uint32_t address, uint8_t width, uint32_t value) {
        RecordRegister(address, width, value, /*viaStub=*/true);
      });
    }
    PowerOn();
  }

  ~Impl() { Stop(); }

  void Start() {
    std::lock_guard<std::mutex> lock(mu_);
    if (thread_.joinable()) return;
    stop_ = false;
    if (!imageError_.empty()) Log("%s; the monitor will not start", imageError_.c_str());
    thread_ = std::thread([this] { Run(); });
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  BoardState State() const {
    std::lock_guard<std::mutex> lock(mu_);
    BoardState s = st_;
    const SimTime& time = memory_.Time();
    s.processorMicros = static_cast<uint64_t>(time.Micros(time.cycles));
    s.duartOverruns = memory_.Duart().Overruns(0);
    return s;
  }

  bool Peek(uint32_t address, size_t n, std::vector<uint8_t>& out) const {
    std::lock_guard<std::mutex> lock(mu_);
    return memory_.Read(address, n, out);
  }

  bool Poke(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    return memory_.Poke(address, bytes.data(), bytes.size());
  }

 private:
  // ---- the board's thread --------------------------------------------------

  void Run() {
    Received ev;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stop_) return;
      }
      switch (ExecutedTurn()) {
        case Turn::NotExecuted:
          break;
        case Turn::Done:
          continue;
        case Turn::Behind: {
          // The host is slower than the processor's clock. Leave the state
          // unlocked for a moment all the same, so State, Peek and Stop get
          // their turn (a mutex is not fair to a thread that relocks at once).
          Received got;
          if (port_.Receive(got, kBehindPause)) {
            std::lock_guard<std::mutex> lock(mu_);
            if (executed_) memory_.Duart().Receive(0, got);
          }
          continue;
        }
      }
      if (!port_.Receive(ev, kReceiveTurn)) continue;
      std::unique_lock<std::mutex> lock(mu_);
      if (stop_) return;
      lock_ = &lock;
      Handle(ev);
      lock_ = nullptr;
    }
  }

  // ---- the executed monitor ------------------------------------------------------

  enum class Turn : uint8_t { NotExecuted, Done, Behind };

  // One turn of a monitor running as code: a slice of simulated time, or a
  // wait on the line while simulated time is ahead of the wall clock.
  Turn ExecutedTurn() {
    std::unique_lock<std::mutex> lock(mu_);
    if (!executed_) return Turn::NotExecuted;
    if (stop_) return Turn::Done;
    const SimTime& time = memory_.Time();
    const auto now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - wallBase_);
    uint64_t due = cycleBase_ + time.FromMicros(static_cast<uint64_t>(elapsed.count()));
    if (time.cycles >= due) {
      // Ahead of the wall clock: sleep on the line until it catches up.
      const auto ahead = std::chrono::microseconds(static_cast<int64_t>(time.Micros(time.cycles - due)) + 1);
      lock.unlock();
      Received ev;
      const bool got = port_.Receive(ev, std::min<std::chrono::microseconds>(ahead, kSlice));
      lock.lock();
      if (got && executed_ && !stop_) memory_.Duart().Receive(0, ev);
      return Turn::Done;
    }
    if (due - time.cycles > time.FromMicros(std::chrono::microseconds(kMaxLag).count())) {
      cycleBase_ = time.cycles;
      wallBase_ = now;
      due = time.cycles + time.FromMicros(std::chrono::microseconds(kSlice).count());
    }
    Received ev;
    while (port_.Receive(ev, std::chrono::microseconds(0))) memory_.Duart().Receive(0, ev);
    // Run to one slice past the wall clock, then sleep it off: chasing the
    // clock exactly would wake the thread for every few microseconds of work.
    const uint64_t sliceCycles = time.FromMicros(std::chrono::microseconds(kSlice).count());
    const uint64_t slice = std::min<uint64_t>(due + sliceCycles - time.cycles, 2 * sliceCycles);
    const Processor::Outcome out = cpu_->Run(slice, {{facts::RestartAddress(opt_.kind), facts::RestartAddress(opt_.kind)},
                                                     {FirmwareRom::kReturnPoint, FirmwareRom::kReturnPoint},
                                                     {FirmwareRom::kHandlers, FirmwareRom::kHandlersLast}});
    st_.format = memory_.Duart().Format(0);
    switch (out.kind) {
      case Processor::Outcome::Kind::Spent:
        return time.cycles < due ? Turn::Behind : Turn::Done;  // capped: more to catch up
      case Processor::Outcome::Kind::Watched:
        if (out.watch == 0) {
          ++st_.restarts;
          st_.lastCall = out.pc;
          Log("monitor jumped to 0x%06X: restarted from flash", out.pc);
          PowerOn();
        } else if (out.watch == 1) {
          LeaveExecuted();
          st_.phase = BoardPhase::Boot;
          st_.monitorRunning = false;
          SetFormat(st_.format);
          Log("monitor returned to the boot firmware");
        } else {
          Crash("monitor: %s", WildReason(out).c_str());
        }
        return Turn::Done;
      default:
        Crash("monitor: %s", WildReason(out).c_str());
        return Turn::Done;
    }
  }

  void StartExecuted(uint32_t address) {
    // The boot firmware leaves its UART at the line's rate, 8N1, rate set 1
    // (0xB 9600, 0xC 38400) or set 2 for 19200, both directions enabled.
    BoardBus& bus = memory_.Bus();
    const uint32_t base = BoardMemory::kDuartBase;
    const uint8_t code = st_.format.baud == 38400 || st_.format.baud == 19200 ? 0xCC : 0xBB;
    const std::pair<uint32_t, uint8_t> setup[] = {
        {5, 0x10}, {5, 0x20}, {5, 0x30}, {5, 0x40}, {1, 0x13}, {1, 0x07},
        {9, static_cast<uint8_t>(st_.format.baud == 19200 ? 0x80 : 0x00)}, {3, code}, {5, 0x05}};
    for (const auto& [reg, value] : setup) bus.Write8(base + reg, value);
    memory_.Duart().Attach(0, &port_);
    PrepareCall(address);
    executed_ = true;
    cycleBase_ = memory_.Time().cycles;
    wallBase_ = Clock::now();
    st_.phase = BoardPhase::Monitor;
    st_.monitorRunning = true;
    Log("monitor started at 0x%06X, executed on the processor", address);
  }

  void LeaveExecuted() {
    if (!executed_) return;
    executed_ = false;
    memory_.Duart().Attach(0, nullptr);
  }

  void Handle(const Received& ev) {
    if (st_.phase == BoardPhase::Crashed) return;
    if (ev.kind == Received::Kind::Break) {
      if (st_.phase == BoardPhase::Asleep || st_.phase == BoardPhase::Woken) {
        breakSeen_ = true;
        Log("break");
      }
      return;
    }
    const bool damaged = ev.framingError || ev.parityError;
    switch (st_.phase) {
      case BoardPhase::Asleep:
      case BoardPhase::Woken:
        // The receiver firmware checks its UART's status and throws damaged
        // characters away, so a handshake at the wrong rate or parity never wakes it.
        if (damaged && !lenient_) return;
        AsleepByte(ev.value);
        return;
      case BoardPhase::Boot:
      case BoardPhase::Monitor:
        FirmwareByte(ev.value, ev.framingError);
        return;
      case BoardPhase::Crashed:
        return;
    }
  }

  // ---- wake-up ----------------------------------------------------------------

  template <size_t N>
  bool RecentEndsWith(const uint8_t (&pattern)[N]) const {
    if (recent_.size() < N) return false;
    return std::equal(pattern, pattern + N, recent_.end() - static_cast<long>(N));
  }

  void Remember(uint8_t byte) {
    recent_.push_back(byte);
    if (recent_.size() > 5) recent_.pop_front();
  }

  void AsleepByte(uint8_t byte) {
    if (opt_.neverWakes) return;
    Remember(byte);
    if (opt_.kind == 9) {
      if (RecentEndsWith(kKind9Message)) {
        Log("kind 9 message taken");
        recent_.clear();
        EnterBoot();
      }
      return;
    }
    if (!facts::IsM68k(opt_.kind)) return;
    if (opt_.kind == 5 && RecentEndsWith(kKind5Message)) {
      kind5MessageSeen_ = true;
      Log("kind 5 message taken");
    }
    if (RecentEndsWith(kWakeRequest)) {
      const bool breakOk = breakSeen_ || lenient_;
      const bool messageOk = opt_.kind != 5 || kind5MessageSeen_;
      if (!breakOk || !messageOk) {
        Log("wake-up request ignored (%s)", breakOk ? "no kind 5 message before it" : "no break before it");
        return;
      }
      breakSeen_ = false;
      if (st_.phase == BoardPhase::Asleep) Log("woken");
      st_.phase = BoardPhase::Woken;
      if (opt_.kind == 1 && st_.format.baud == 19200) {
        static const std::vector<uint8_t> answer = {0x00, 0x6E};
        SendRaw(answer);
      }
      return;
    }
    if (st_.phase == BoardPhase::Woken && RecentEndsWith(kSyncRequest)) {
      recent_.clear();
      SendRaw({0x2A, 0x2A});
      EnterBoot();
    }
  }

  void EnterBoot() {
    const UartFormat boot = facts::BootFormat(opt_.kind);
    if (!(boot == st_.format)) {
      DrainWait(2);
      SetFormat(boot);
    }
    // Only now: whoever watches the phase may talk to the boot firmware in
    // its own format at once.
    st_.phase = BoardPhase::Boot;
    Log("boot firmware listens at %u baud", st_.format.baud);
  }

  // ---- resident firmware and monitor -------------------------------------------

  void FirmwareByte(uint8_t byte, bool framingError) {
    const auto now = Clock::now();
    if (reader_.InFrame() && now - lastByte_ > kFrameGap) {
      reader_.Reset();
      ++st_.framesDropped;
      Log("frame abandoned: no byte for %lld ms",
          static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - lastByte_).count()));
    }
    lastByte_ = now;
    if (!reader_.InFrame() && byte == facts::kStx && ++framesStarted_ == opt_.lostStartOfFrame) {
      Log("STX of frame start %u lost (fault)", framesStarted_);
      return;
    }
    switch (reader_.Feed(byte, framingError)) {
      case FrameReader::Step::Idle:
        IdleByte(byte);
        return;
      case FrameReader::Step::Taken:
        return;
      case FrameReader::Step::Dropped:
        ++st_.framesDropped;
        Log("frame dropped (bad second byte, checksum or end byte)");
        return;
      case FrameReader::Step::Complete:
        Frame();
        return;
    }
  }

  void IdleByte(uint8_t byte) {
    if (byte == kPing) {
      if (StrictMonitor() && !erasing_) {
        Log("ping not answered (strict monitor)");
        return;
      }
      ++st_.pingsAnswered;
      SendAck();
      return;
    }
    if (st_.phase == BoardPhase::Boot && facts::IsM68k(opt_.kind)) {
      // The sync request is answered as long as the boot firmware runs, so a
      // lost "**" is made good by the next attempt.
      Remember(byte);
      if (RecentEndsWith(kSyncRequest)) {
        recent_.clear();
        SendRaw({0x2A, 0x2A});
      }
    }
  }

  void Frame() {
    const uint32_t number = ++st_.framesHandled;
    if (opt_.lostFrames.count(number) != 0) {
      Log("frame %u lost on the way in (fault)", number);
      return;
    }
    answerFault_ = opt_.answerLostFrames.count(number) != 0   ? AnswerFault::kLost
                   : opt_.lateAnswerFrames.count(number) != 0 ? AnswerFault::kLate
                                                              : AnswerFault::kNone;
    if (!lenient_ && st_.format.parity == Parity::None)
      peerParity_ = reader_.SawParityBit() ? Parity::Odd : Parity::None;
    const uint8_t cmd = reader_.Command();
    const std::vector<uint8_t>& p = reader_.Payload();

    const uint32_t draw = static_cast<uint32_t>(rng_());  // one draw per frame keeps a seed's faults fixed
    const bool nak = opt_.nakFrames.count(number) != 0 ||
                     (opt_.nakRate > 0 && static_cast<double>(draw) < opt_.nakRate * 4294967296.0);
    if (nak) {
      Log("frame %u (0x%02X): NAK by fault", number, cmd);
      SendNak();
    } else if (erasing_) {
      ErasingCommand(cmd);
    } else if (st_.phase == BoardPhase::Boot) {
      BootCommand(cmd, p);
    } else {
      MonitorCommand(cmd, p);
    }
    answerFault_ = AnswerFault::kNone;  // a frame without an answer passes it on to nothing

    if (opt_.silentAfterFrames != 0 && st_.framesHandled >= opt_.silentAfterFrames &&
        st_.phase != BoardPhase::Crashed)
      Crash("falls silent after %u frames (fault)", st_.framesHandled);
  }

  void BootCommand(uint8_t cmd, const std::vector<uint8_t>& p) {
    switch (cmd) {
      case 0x81:
        WriteMemory(p, /*nakUnmapped=*/false);
        return;
      case 0x82:
        if (p.size() != 4) return SendNak();
        Call(BigEndian(p, 0, 4));
        return;
      default:
        Log("boot firmware ignores command 0x%02X", cmd);
        return;
    }
  }

  // The behavioural monitor answers less when it is strict.
  bool StrictMonitor() const {
    return opt_.monitorStrictness != MonitorStrictness::Model && st_.phase == BoardPhase::Monitor;
  }

  // What a board's own monitor of the kind is known to do: kinds 1 to 8 read,
  // write, call, erase sectors, program words, change the rate, erase the chip,
  // take 0x88 and meet 0x89 with an empty 0x92 frame; kinds 9 and 10 call,
  // change the rate, program bytes and erase (kind 10 also takes 0x87).
  bool Promised(uint8_t cmd) const {
    if (facts::IsM68k(opt_.kind)) {
      switch (cmd) {
        case 0x80: case 0x81: case 0x82: case 0x83: case 0x84: case 0x86: case 0x88: case 0x89: case 0x8F:
          return true;
        default:
          return false;
      }
    }
    return cmd == 0x82 || cmd == 0x86 || cmd == 0x89 || cmd == 0x8F || (cmd == 0x87 && opt_.kind == 10);
  }

  uint8_t ProgrammingCommand() const { return facts::IsM68k(opt_.kind) ? 0x84 : 0x89; }

  void MonitorCommand(uint8_t cmd, const std::vector<uint8_t>& p) {
    const bool m68k = facts::IsM68k(opt_.kind);
    if (StrictMonitor() && !Promised(cmd)) {
      Log("strict monitor ignores command 0x%02X", cmd);
      return;
    }
    switch (cmd) {
      case 0x80:
        if (opt_.noMemoryRead) break;
        return ReadMemory(p);
      case 0x81: return WriteMemory(p, /*nakUnmapped=*/true);
      case 0x82:
        if (p.size() != 4) return SendNak();
        return Call(BigEndian(p, 0, 4));
      case 0x83:
        if (!m68k) break;
        if (p.size() != 4) return SendNak();
        if (memory_.EraseSector(BigEndian(p, 0, 4))) return SendAck();
        return SendNak();
      case 0x84:
        if (!m68k) break;
        return ProgramFlash(p, /*wordWide=*/true);
      case 0x86: return SetBaud(p);
      case 0x87:
        if (opt_.kind != 10) break;
        Log("0x87 taken");
        return SendAck();
      case 0x88:
        if (!m68k) break;
        return;
      case 0x89:
        // The 68000-family monitor has no such command: it answers with an
        // empty 0x92 frame and no reply byte.
        if (m68k) return SendFrame92({});
        return ProgramFlash(p, /*wordWide=*/false);
      case 0x8A:
        // The loader's own monitor also answers a checksum; a board's own
        // monitor of this family ignores the command.
        if (!m68k || opt_.noMemoryRead) break;
        return Checksum(p);
      case 0x8F: return Erase();
      default: break;
    }
    Log("monitor ignores command 0x%02X", cmd);
  }

  void WriteMemory(const std::vector<uint8_t>& p, bool nakUnmapped) {
    if (p.size() < 4) return SendNak();
    const uint32_t address = BigEndian(p, 0, 4);
    const size_t n = p.size() - 4;
    if (!memory_.Write(address, p.data() + 4, n)) {
      // Nothing answers at that address: the boot firmware takes a bus
      // error and drops the frame; the monitor reports it.
      Log("write of %zu bytes at 0x%06X: no memory there", n, address);
      if (nakUnmapped) SendNak();
      return;
    }
    if (IsRegister(address) && n > 0) {
      if (n == 1 || n == 2 || n == 4) {
        RecordRegister(address, static_cast<uint8_t>(8 * n), BigEndian(p, 4, n), false);
      } else {
        for (size_t i = 0; i < n; ++i)
          RecordRegister(address + static_cast<uint32_t>(i), 8, p[4 + i], false);
      }
    }
    SendAck();
  }

  void ReadMemory(const std::vector<uint8_t>& p) {
    if (p.size() != 5 && p.size() != 6) return SendNak();
    const uint32_t address = BigEndian(p, 0, 4);
    const uint32_t count = BigEndian(p, 4, p.size() - 4);
    std::vector<uint8_t> bytes;
    if (count == 0 || count > 249 || !memory_.Read(address, count, bytes)) return SendNak();
    if (opt_.foreignReadAnswers) {
      for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((address + i) * 7u ^ 0x3Cu);
    }
    SendFrame92(bytes);
  }

  // The weak cell's first programming goes wrong without a word.
  void SpoilWeakCell(uint32_t address, size_t n) {
    const uint32_t at = opt_.weakCell;
    if (at == 0 || weakCellSpent_ || at < address || at - address >= n) return;
    std::vector<uint8_t> held;
    if (!memory_.Read(at, 1, held)) return;
    const uint8_t spoilt = opt_.weakCellStaysErased ? 0xFF : static_cast<uint8_t>(held[0] & (held[0] - 1));
    if (spoilt == held[0]) return;
    weakCellSpent_ = true;
    memory_.Poke(at, &spoilt, 1);
    Log("flash byte at 0x%06X took 0x%02X, not 0x%02X", at, spoilt, held[0]);
  }

  // CRC-32 (IEEE, as zlib) of the range, most significant byte first.
  void Checksum(const std::vector<uint8_t>& p) {
    if (p.size() != 8) return SendNak();
    const uint32_t address = BigEndian(p, 0, 4);
    const uint32_t length = BigEndian(p, 4, 4);
    std::vector<uint8_t> bytes;
    if (length == 0 || !memory_.Read(address, length, bytes)) return SendNak();
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
      crc ^= b;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    SendFrame92({static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 8),
                 static_cast<uint8_t>(crc)});
  }

  void ProgramFlash(const std::vector<uint8_t>& p, bool wordWide) {
    if (p.size() < 4) return SendNak();
    const uint32_t address = BigEndian(p, 0, 4);
    switch (memory_.ProgramFlash(address, p.data() + 4, p.size() - 4, wordWide)) {
      case BoardMemory::Program::Ok:
        SpoilWeakCell(address, p.size() - 4);
        return SendAck();
      case BoardMemory::Program::NotErased:
        Log("programming at 0x%06X: a word did not take", address);
        return SendNak();
      case BoardMemory::Program::Outside:
        Log("programming at 0x%06X: outside the flash", address);
        return SendNak();
    }
  }

  void SetBaud(const std::vector<uint8_t>& p) {
    const uint32_t baud = p.size() == 1 ? facts::BaudOfCode(p[0]) : 0;
    if (StrictMonitor() && baud != 38400 && baud != 115200) {
      // A board's own monitor is known to go to these two rates only.
      Log("strict monitor ignores a rate change to code 0x%02X", p.empty() ? 0 : p[0]);
      return;
    }
    if (baud == 0) return SendNak();
    SendAck();  // at the old rate
    DrainWait(1);
    UartFormat f = st_.format;
    f.baud = baud;
    f.parity = Parity::None;
    SetFormat(f);
    Log("monitor now at %u baud", baud);
  }

  void Erase() {
    ++st_.erases;
    const bool ok = !opt_.eraseFails;
    if (opt_.kind == 10) {  // its 0x8F answers once, when the erase is over
      if (!EraseTime()) return;
      if (ok) memory_.EraseFlash();
      Log("erase %s", ok ? "done" : "failed (fault)");
      return ok ? SendAck() : SendNak();
    }
    // The monitor answers at once, erases, then sends the status.
    if (!opt_.loseEraseAck) SendAck();
    if (!EraseTime()) return;
    if (ok) memory_.EraseFlash();
    Log("erase %s", ok ? "done" : "failed (fault)");
    ok ? SendAck() : SendNak();
  }

  // The chip erase's duration. A monitor that reads nothing meanwhile leaves
  // what the loader sends in the receiver; one that serves its line answers
  // pings and refuses flash frames until the erase is over. False when the
  // board is being stopped or fell silent meanwhile: no status then.
  bool EraseTime() {
    const auto duration = std::chrono::milliseconds(opt_.eraseMs);
    if (opt_.monitorStrictness != MonitorStrictness::StrictServingDuringErase || lock_ == nullptr)
      return Wait(duration);
    // Frames taken meanwhile pass their own answer faults; the 0x8F keeps its.
    const AnswerFault held = answerFault_;
    erasing_ = true;
    const auto end = Clock::now() + duration;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
      Received ev;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - now);
      lock_->unlock();
      const bool got = port_.Receive(ev, std::min<std::chrono::microseconds>(left, kReceiveTurn));
      lock_->lock();
      if (stop_ || st_.phase == BoardPhase::Crashed) break;
      if (got) Handle(ev);
    }
    erasing_ = false;
    answerFault_ = held;
    return !stop_ && st_.phase != BoardPhase::Crashed;
  }

  // A frame that arrives while a serving monitor erases.
  void ErasingCommand(uint8_t cmd) {
    if (cmd == ProgrammingCommand()) {
      Log("programming frame during the erase: NAK, nothing stored");
      return SendNak();
    }
    Log("command 0x%02X during the erase: not answered", cmd);
  }

  // ---- calls ---------------------------------------------------------------------

  void Call(uint32_t address) {
    st_.lastCall = address;
    if (address == facts::RestartAddress(opt_.kind)) {
      ++st_.restarts;
      Log("call of 0x%06X: restarted from flash", address);
      PowerOn();
      return;
    }
    const bool m68k = facts::IsM68k(opt_.kind);
    if (address == facts::RunAddress(opt_.kind) && ImageInRam()) {
      if (m68k && opt_.monitor == MonitorModel::Executed) return StartExecuted(address);
      if (st_.phase != BoardPhase::Monitor) Log("monitor started at 0x%06X", address);
      st_.phase = BoardPhase::Monitor;
      st_.monitorRunning = true;
      return;
    }
    if (m68k) return RunCalledCode(address);
    Crash("call of 0x%06X: no code there the board can run", address);
  }

  // The firmware calls code as a subroutine, in supervisor mode with
  // interrupts masked, its own vector table and stack; the return address
  // is its return point.
  void PrepareCall(uint32_t entry) {
    Cpu& cpu = cpu_->cpu();
    cpu.Resume();
    cpu.SetSr(0x2700);
    cpu.SetVbr(FirmwareRom::kBase);
    const uint32_t sp = FirmwareRom::kStackTop - 4;
    cpu.SetA(7, sp);
    memory_.Bus().Write32(sp, FirmwareRom::kReturnPoint);
    cpu.SetPc(entry);
  }

  // Kinds 1 to 8: whatever 0x82 calls runs on the processor (the register
  // stub's MOVE.W lands in the register devices, which record it). Code that
  // comes back returns to the firmware; code that runs wild leaves the board
  // silent, as the real board would hang or reset into its handlers.
  void RunCalledCode(uint32_t entry) {
    PrepareCall(entry);
    const Processor::Outcome out =
        cpu_->Run(kCallCycles, {{FirmwareRom::kReturnPoint, FirmwareRom::kReturnPoint},
                                {FirmwareRom::kHandlers, FirmwareRom::kHandlersLast}});
    if (out.kind == Processor::Outcome::Kind::Watched && out.watch == 0) return;
    Crash("call of 0x%06X: %s", entry, WildReason(out).c_str());
  }

  std::string WildReason(const Processor::Outcome& out) const {
    char text[160];
    switch (out.kind) {
      case Processor::Outcome::Kind::Watched: {
        const uint32_t vector = (out.pc - FirmwareRom::kHandlers) / 4;
        std::snprintf(text, sizeof text, "exception vector %u (%s) taken into the firmware", vector,
                      ExceptionName(vector));
        return text;
      }
      case Processor::Outcome::Kind::Spent:
        std::snprintf(text, sizeof text, "still running after %llu cycles (at 0x%06X)",
                      static_cast<unsigned long long>(kCallCycles), out.pc);
        return text;
      default:
        std::snprintf(text, sizeof text, "%s (pc 0x%06X)", out.reason.c_str(), out.pc);
        return text;
    }
  }

  bool ImageInRam() const {
    if (opt_.monitorImage.empty()) return true;
    if (!imageError_.empty()) return false;
    std::vector<uint8_t> held;
    for (const ImageChunk& c : image_)
      if (!memory_.Read(c.address, c.bytes.size(), held) || held != c.bytes) return false;
    return true;
  }

  bool IsRegister(uint32_t address) const { return facts::IsM68k(opt_.kind) && facts::IsRegister(address); }

  void RecordRegister(uint32_t address, uint8_t width, uint32_t value, bool viaStub) {
    st_.registers.push_back({address, width, value, viaStub});
    if (!facts::IsM68k(opt_.kind)) return;
    bool inPlace = true;
    for (const auto& r : expected_) {
      // The last write of the set-up to an address is the value that must stay.
      bool last = true;
      for (const auto* q = &r + 1; q != expected_.data() + expected_.size(); ++q)
        if (q->address == r.address) last = false;
      if (last && !memory_.RegisterBytesEqual(r.address, r.width, r.value)) {
        inPlace = false;
        break;
      }
    }
    if (inPlace != st_.registersInPlace) Log(inPlace ? "register set-up in place: monitor RAM selected"
                                                     : "register set-up changed: monitor RAM deselected");
    st_.registersInPlace = inPlace;
    memory_.SelectMonitorRam(inPlace);
  }

  // ---- power-on, crash ------------------------------------------------------------

  void PowerOn() {
    LeaveExecuted();
    st_.monitorRunning = false;
    reader_.Reset();
    recent_.clear();
    breakSeen_ = false;
    kind5MessageSeen_ = false;
    peerParity_ = Parity::None;
    const bool bootAtOnce = opt_.kind == 10 || (opt_.kind == 1 && opt_.kind1Start == Kind1Start::BootAt9600);
    st_.phase = bootAtOnce && !opt_.neverWakes ? BoardPhase::Boot : BoardPhase::Asleep;
    SetFormat(bootAtOnce ? facts::BootFormat(opt_.kind) : facts::AsleepFormat(opt_.kind, opt_.kind1Start));
  }

  __attribute__((format(gnu_printf, 2, 3))) void Crash(const char* fmt, ...) {
    char text[200];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    LeaveExecuted();
    st_.phase = BoardPhase::Crashed;
    st_.monitorRunning = false;
    Log("%s; the board falls silent", text);
  }

  // ---- line --------------------------------------------------------------------------

  void SetFormat(const UartFormat& f) {
    port_.SetFormat(f);
    st_.format = f;
  }

  // Replies go out in the format the peer sends in: see docs/board.md.
  void SendRaw(const std::vector<uint8_t>& bytes) {
    const bool withParity = !lenient_ && st_.format.parity == Parity::None && peerParity_ == Parity::Odd;
    if (!withParity) {
      port_.Send(bytes.data(), bytes.size());
      return;
    }
    UartFormat tx = st_.format;
    tx.parity = Parity::Odd;
    port_.SendAs(tx, bytes.data(), bytes.size());
  }

  // The answer of the frame being run, unless a fault takes or delays it.
  bool AnswerGoesOut() {
    const AnswerFault fault = answerFault_;
    answerFault_ = AnswerFault::kNone;
    if (fault == AnswerFault::kLost) {
      Log("answer lost (fault)");
      return false;
    }
    if (fault == AnswerFault::kLate) {
      Log("answer %u ms late (fault)", opt_.lateAckMs);
      return Wait(std::chrono::milliseconds(opt_.lateAckMs));
    }
    return true;
  }

  void SendAck() {
    if (!AnswerGoesOut()) return;
    ++st_.acksSent;
    SendRaw({facts::kAck});
  }

  void SendNak() {
    if (!AnswerGoesOut()) return;
    ++st_.naksSent;
    SendRaw({facts::kNak});
  }

  void SendFrame92(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f = {0x02, 0x00, 0x92, static_cast<uint8_t>(data.size())};
    uint8_t sum = static_cast<uint8_t>(0x92 + data.size());
    for (uint8_t b : data) {
      f.push_back(b);
      sum = static_cast<uint8_t>(sum + b);
    }
    f.push_back(sum);
    f.push_back(0x03);
    SendRaw(f);
  }

  // A UART changes its rate or format only after its transmitter is empty.
  void DrainWait(size_t characters) {
    const UartFormat& f = st_.format;
    const unsigned bits = 1u + f.dataBits + (f.parity == Parity::None ? 0u : 1u) + f.stopBits;
    const auto us = std::chrono::microseconds(characters * bits * 1000000ull / (f.baud ? f.baud : 9600) + 500);
    Wait(us);
  }

  // Sleeps with the state unlocked; false when the board is being stopped.
  template <class Duration>
  bool Wait(Duration d) {
    if (lock_ == nullptr) return true;
    return !cv_.wait_for(*lock_, d, [this] { return stop_; });
  }

  __attribute__((format(gnu_printf, 2, 3))) void Log(const char* fmt, ...) const {
    if (!opt_.log) return;
    char text[240];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    opt_.log(std::string("kind ") + std::to_string(opt_.kind) + " [" + PhaseName(st_.phase) + "] " + text);
  }

  BoardPort& port_;
  const BoardOptions opt_;
  const bool lenient_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::unique_lock<std::mutex>* lock_ = nullptr;  // held by the board's thread while it handles an event
  bool stop_ = false;
  std::thread thread_;

  BoardState st_;
  BoardMemory memory_;
  std::unique_ptr<Processor> cpu_;  // kinds 1 to 8
  bool executed_ = false;           // an executed monitor owns the line
  uint64_t cycleBase_ = 0;          // simulated and wall time at the same moment
  Clock::time_point wallBase_{};
  std::vector<facts::RegisterValue> expected_;
  std::vector<ImageChunk> image_;
  std::string imageError_;
  std::mt19937 rng_;
  bool weakCellSpent_ = false;
  uint32_t framesStarted_ = 0;
  bool erasing_ = false;  // a serving monitor reads its line while the chip erases
  enum class AnswerFault : uint8_t { kNone, kLost, kLate };
  AnswerFault answerFault_ = AnswerFault::kNone;

  FrameReader reader_;
  Clock::time_point lastByte_{};
  std::deque<uint8_t> recent_;
  bool breakSeen_ = false;
  bool kind5MessageSeen_ = false;
  Parity peerParity_ = Parity::None;
};

Board::Board(BoardPort& port, const BoardOptions& options) : impl_(std::make_unique<Impl>(port, options)) {}
Board::~Board() = default;
void Board::Start() { impl_->Start(); }
void Board::Stop() { impl_->Stop(); }
BoardState Board::State() const { return impl_->State(); }
bool Board::Peek(uint32_t address, size_t n, std::vector<uint8_t>& out) const { return impl_->Peek(address, n, out); }
bool Board::Poke(uint32_t address, const std::vector<uint8_t>& bytes) { return impl_->Poke(address, bytes); }
Board::Region Board::FlashOf(int kind) { return facts::Flash(kind); }
std::vector<Board::Region> Board::RamOf(int kind) {
  std::vector<Region> r = {facts::BootRam(kind)};
  if (facts::MonitorRam(kind).size != 0) r.push_back(facts::MonitorRam(kind));
  return r;
}
uint32_t Board::RunAddressOf(int kind) { return facts::RunAddress(kind); }
uint32_t Board::RestartAddressOf(int kind) { return facts::RestartAddress(kind); }
const char* Board::MonitorImageNameOf(int kind) { return facts::MonitorImageName(kind); }

}  // namespace vadra::sim
