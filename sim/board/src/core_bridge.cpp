#include "core_bridge.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

#include "firmware_rom.h"

namespace vadra::sim {

namespace {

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

}  // namespace

CoreBridge::CoreBridge(BoardContext& board) : board_(board) {
  if (board_.kind.m68k) cpu_ = std::make_unique<Processor>(board_.memory.Bus(), board_.memory.Time());
}

// A slice of simulated time, or a wait on the line while simulated time is
// ahead of the wall clock.
bool CoreBridge::Turn() {
  std::unique_lock<std::mutex> lock(board_.scheduler.StateLock());
  if (!executed_) return false;
  if (board_.scheduler.Stopping()) return true;
  const SimTime& time = board_.memory.Time();
  const auto now = Clock::now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - wallBase_);
  uint64_t due = cycleBase_ + time.FromMicros(static_cast<uint64_t>(elapsed.count()));
  if (time.cycles >= due) {
    SleepAhead(lock, time.cycles - due);
    return true;
  }
  if (due - time.cycles > time.FromMicros(std::chrono::microseconds(kMaxLag).count())) {
    cycleBase_ = time.cycles;
    wallBase_ = now;
    due = time.cycles + time.FromMicros(std::chrono::microseconds(kSlice).count());
  }
  const Processor::Outcome out = RunSlice(due);
  if (out.kind != Processor::Outcome::Kind::Spent) {
    MonitorStopped(out);
  } else if (time.cycles < due) {
    PauseBehind(lock);  // capped: more to catch up
  }
  return true;
}

// Ahead of the wall clock: sleep on the line until it catches up.
void CoreBridge::SleepAhead(std::unique_lock<std::mutex>& lock, uint64_t aheadCycles) {
  const SimTime& time = board_.memory.Time();
  const auto ahead = std::chrono::microseconds(static_cast<int64_t>(time.Micros(aheadCycles)) + 1);
  lock.unlock();
  Received ev;
  const bool got = board_.port.Receive(ev, std::min<std::chrono::microseconds>(ahead, kSlice));
  lock.lock();
  if (got && executed_ && !board_.scheduler.Stopping()) board_.memory.Duart().Receive(0, ev);
}

// Hands the line's bytes to the DUART and runs to one slice past the wall
// clock, to sleep it off after: chasing the clock exactly would wake the
// thread for every few microseconds of work.
Processor::Outcome CoreBridge::RunSlice(uint64_t due) {
  BoardMemory& memory = board_.memory;
  const SimTime& time = memory.Time();
  Received ev;
  while (board_.port.Receive(ev, std::chrono::microseconds(0))) memory.Duart().Receive(0, ev);
  const uint64_t sliceCycles = time.FromMicros(std::chrono::microseconds(kSlice).count());
  const uint64_t slice = std::min<uint64_t>(due + sliceCycles - time.cycles, 2 * sliceCycles);
  const uint32_t restart = board_.kind.restartAddress;
  const uint32_t run = board_.kind.runAddress;
  std::vector<Processor::Watch> watches{{restart, restart},
                                        {FirmwareRom::kReturnPoint, FirmwareRom::kReturnPoint},
                                        {FirmwareRom::kHandlers, FirmwareRom::kHandlersLast}};
  if (calledCode_) watches.push_back({run, run});
  const Processor::Outcome out = cpu_->Run(slice, watches);
  board_.state.format = memory.Duart().Format(0);
  return out;
}

// The host is slower than the processor's clock. Leave the state unlocked
// for a moment all the same, so State, Peek and Stop get their turn (a mutex
// is not fair to a thread that relocks at once).
void CoreBridge::PauseBehind(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  Received got;
  if (board_.port.Receive(got, kBehindPause)) {
    lock.lock();
    if (executed_) board_.memory.Duart().Receive(0, got);
  }
}

// The executed monitor reached a watched address or ran wild.
void CoreBridge::MonitorStopped(const Processor::Outcome& out) {
  BoardState& st = board_.state;
  const bool watched = out.kind == Processor::Outcome::Kind::Watched;
  if (watched && out.watch == 0) {  // the restart address
    ++st.restarts;
    st.lastCall = out.pc;
    board_.Log("monitor jumped to 0x%06X: restarted from flash", out.pc);
    board_.control.PowerOn();
  } else if (watched && out.watch == 1) {  // the firmware's return point
    const bool called = calledCode_;
    Leave();
    st.phase = BoardPhase::Boot;
    st.monitorRunning = false;
    board_.SetFormat(st.format);
    board_.Log(called ? "called code returned to the boot firmware" : "monitor returned to the boot firmware");
  } else if (watched && out.watch == 3) {  // the run address, reached by called code
    CalledCodeReachedRunAddress(out.pc);
  } else {
    board_.Crash("monitor: %s", WildReason(out).c_str());
  }
}

// The boot firmware leaves its UART at the line's rate, 8N1, rate set 1
// (0xB 9600, 0xC 38400) or set 2 for 19200, both directions enabled: so
// the code it calls finds it.
void CoreBridge::FirmwareUart() {
  const BoardState& st = board_.state;
  BoardBus& bus = board_.memory.Bus();
  const uint32_t base = BoardMemory::kDuartBase;
  const uint8_t code = st.format.baud == 38400 || st.format.baud == 19200 ? 0xCC : 0xBB;
  const std::pair<uint32_t, uint8_t> setup[] = {
      {5, 0x10}, {5, 0x20}, {5, 0x30}, {5, 0x40}, {1, 0x13}, {1, 0x07},
      {9, static_cast<uint8_t>(st.format.baud == 19200 ? 0x80 : 0x00)}, {3, code}, {5, 0x05}};
  for (const auto& [reg, value] : setup) bus.Write8(base + reg, value);
}

void CoreBridge::StartMonitor(uint32_t address) {
  BoardState& st = board_.state;
  FirmwareUart();
  board_.memory.Duart().Attach(0, &board_.port);
  PrepareCall(address);
  executed_ = true;
  cycleBase_ = board_.memory.Time().cycles;
  wallBase_ = Clock::now();
  st.phase = BoardPhase::Monitor;
  st.monitorRunning = true;
  board_.Log("monitor started at 0x%06X, executed on the processor", address);
}

// Called code that brought the monitor in jumps to its run address, as the
// firmware's call of it would: with the image in RAM the monitor starts,
// executed on the processor as it is, or as the board's model of it, which
// takes the line from the DUART at the rate the code left it. Without the
// image it is just more code.
void CoreBridge::CalledCodeReachedRunAddress(uint32_t pc) {
  BoardState& st = board_.state;
  calledCode_ = false;
  if (!monitorInRam_ || !monitorInRam_()) return;
  st.lastCall = pc;
  st.phase = BoardPhase::Monitor;
  st.monitorRunning = true;
  if (board_.options.monitor == MonitorModel::Executed) {
    board_.Log("monitor started at 0x%06X by the called code, executed on the processor", pc);
    return;
  }
  Leave();
  board_.SetFormat(st.format);
  board_.Log("monitor started at 0x%06X by the called code", pc);
}

// Called code that keeps running owns the line from now on, in slices of
// simulated time kept level with the wall clock.
void CoreBridge::TakeLine() {
  board_.memory.Duart().Attach(0, &board_.port);
  executed_ = true;
  calledCode_ = true;
  cycleBase_ = board_.memory.Time().cycles;
  wallBase_ = Clock::now();
  board_.state.format = board_.memory.Duart().Format(0);
}

void CoreBridge::Leave() {
  calledCode_ = false;
  if (!executed_) return;
  executed_ = false;
  board_.memory.Duart().Attach(0, nullptr);
}

// The firmware calls code as a subroutine, in supervisor mode with
// interrupts masked, its own vector table and stack; the return address
// is its return point.
void CoreBridge::PrepareCall(uint32_t entry) {
  Cpu& cpu = cpu_->cpu();
  cpu.Resume();
  cpu.SetSr(0x2700);
  cpu.SetVbr(FirmwareRom::kBase);
  const uint32_t sp = FirmwareRom::kStackTop - 4;
  cpu.SetA(7, sp);
  board_.memory.Bus().Write32(sp, FirmwareRom::kReturnPoint);
  cpu.SetPc(entry);
}

// Whatever 0x82 calls runs on the processor (the register stub's MOVE.W
// lands in the register devices, which record it). Code that comes back
// returns to the firmware; code that runs wild leaves the board silent, as
// the real board would hang or reset into its handlers.
void CoreBridge::RunCalledCode(uint32_t entry) {
  FirmwareUart();
  PrepareCall(entry);
  const uint64_t duartBefore = board_.memory.Duart().Accesses();
  const Processor::Outcome out =
      cpu_->Run(kCallCycles, {{FirmwareRom::kReturnPoint, FirmwareRom::kReturnPoint},
                              {FirmwareRom::kHandlers, FirmwareRom::kHandlersLast}});
  if (out.kind == Processor::Outcome::Kind::Watched && out.watch == 0) return;
  // Code still at work on the DUART is a program that talks on the line
  // (the first stage); code that only spins has run away.
  if (out.kind == Processor::Outcome::Kind::Spent && board_.memory.Duart().Accesses() != duartBefore) {
    board_.Log("call of 0x%06X: still running, the code takes the line", entry);
    return TakeLine();
  }
  board_.Crash("call of 0x%06X: %s", entry, WildReason(out).c_str());
}

std::string CoreBridge::WildReason(const Processor::Outcome& out) const {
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

}  // namespace vadra::sim
