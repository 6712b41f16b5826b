#include "behavioural_monitor.h"

#include <algorithm>
#include <chrono>

namespace vadra::sim {

bool BehaviouralMonitor::Strict() const {
  return board_.options.monitorStrictness != MonitorStrictness::Model && board_.state.phase == BoardPhase::Monitor;
}

// What a board's own monitor of the kind is known to do: kinds 1 to 8 read,
// write, call, erase sectors, program words, change the rate, erase the chip,
// take 0x88 and meet 0x89 with an empty 0x92 frame; kinds 9 and 10 call,
// change the rate, program bytes and erase (kind 10 also takes 0x87).
bool BehaviouralMonitor::Promised(uint8_t cmd) const {
  if (board_.kind.m68k) {
    switch (cmd) {
      case 0x80: case 0x81: case 0x82: case 0x83: case 0x84: case 0x86: case 0x88: case 0x89: case 0x8F:
        return true;
      default:
        return false;
    }
  }
  return cmd == 0x82 || cmd == 0x86 || cmd == 0x89 || cmd == 0x8F || (cmd == 0x87 && board_.kind.takes87);
}

void BehaviouralMonitor::Command(uint8_t cmd, const std::vector<uint8_t>& p) {
  const bool m68k = board_.kind.m68k;
  const BoardOptions& opt = board_.options;
  if (Strict() && !Promised(cmd)) {
    board_.Log("strict monitor ignores command 0x%02X", cmd);
    return;
  }
  switch (cmd) {
    case 0x80:
      if (opt.noMemoryRead) break;
      return ReadMemory(p);
    case 0x81: return firmware_.WriteMemory(p, /*nakUnmapped=*/true);
    case 0x82:
      if (p.size() != 4) return board_.SendNak();
      return firmware_.Call(BigEndian(p, 0, 4));
    case 0x83:
      if (!m68k) break;
      if (p.size() != 4) return board_.SendNak();
      if (board_.memory.EraseSector(BigEndian(p, 0, 4))) return board_.SendAck();
      return board_.SendNak();
    case 0x84:
      if (!m68k) break;
      return ProgramFlash(p, /*wordWide=*/true);
    case 0x86: return SetBaud(p);
    case 0x87:
      if (!board_.kind.takes87) break;
      board_.Log("0x87 taken");
      return board_.SendAck();
    case 0x88:
      if (!m68k) break;
      return;
    case 0x89:
      // The 68000-family monitor has no such command: it answers with an
      // empty 0x92 frame and no reply byte.
      if (m68k) return board_.SendFrame92({});
      return ProgramFlash(p, /*wordWide=*/false);
    case 0x8A:
      // The loader's own monitor also answers a checksum; a board's own
      // monitor of this family ignores the command.
      if (!m68k || opt.noMemoryRead) break;
      return Checksum(p);
    case 0x8F: return Erase();
    default: break;
  }
  board_.Log("monitor ignores command 0x%02X", cmd);
}

void BehaviouralMonitor::ReadMemory(const std::vector<uint8_t>& p) {
  if (p.size() != 5 && p.size() != 6) return board_.SendNak();
  const uint32_t address = BigEndian(p, 0, 4);
  const uint32_t count = BigEndian(p, 4, p.size() - 4);
  std::vector<uint8_t> bytes;
  if (count == 0 || count > 249 || !board_.memory.Read(address, count, bytes)) return board_.SendNak();
  if (board_.options.foreignReadAnswers) {
    for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((address + i) * 7u ^ 0x3Cu);
  }
  board_.SendFrame92(bytes);
}

// CRC-32 (IEEE, as zlib) of the range, most significant byte first.
void BehaviouralMonitor::Checksum(const std::vector<uint8_t>& p) {
  if (p.size() != 8) return board_.SendNak();
  const uint32_t address = BigEndian(p, 0, 4);
  const uint32_t length = BigEndian(p, 4, 4);
  std::vector<uint8_t> bytes;
  if (length == 0 || !board_.memory.Read(address, length, bytes)) return board_.SendNak();
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc = ~crc;
  board_.SendFrame92({static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                      static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
}

void BehaviouralMonitor::ProgramFlash(const std::vector<uint8_t>& p, bool wordWide) {
  if (p.size() < 4) return board_.SendNak();
  const uint32_t address = BigEndian(p, 0, 4);
  switch (board_.memory.ProgramFlash(address, p.data() + 4, p.size() - 4, wordWide)) {
    case BoardMemory::Program::Ok:
      SpoilWeakCell(address, p.size() - 4);
      return board_.SendAck();
    case BoardMemory::Program::NotErased:
      board_.Log("programming at 0x%06X: a word did not take", address);
      return board_.SendNak();
    case BoardMemory::Program::Outside:
      board_.Log("programming at 0x%06X: outside the flash", address);
      return board_.SendNak();
  }
}

// The weak cell's first programming goes wrong without a word.
void BehaviouralMonitor::SpoilWeakCell(uint32_t address, size_t n) {
  const BoardOptions& opt = board_.options;
  const uint32_t at = opt.weakCell;
  if (at == 0 || weakCellSpent_ || at < address || at - address >= n) return;
  std::vector<uint8_t> held;
  if (!board_.memory.Read(at, 1, held)) return;
  const uint8_t spoilt = opt.weakCellStaysErased ? 0xFF : static_cast<uint8_t>(held[0] & (held[0] - 1));
  if (spoilt == held[0]) return;
  weakCellSpent_ = true;
  board_.memory.Poke(at, &spoilt, 1);
  board_.Log("flash byte at 0x%06X took 0x%02X, not 0x%02X", at, spoilt, held[0]);
}

void BehaviouralMonitor::SetBaud(const std::vector<uint8_t>& p) {
  const uint32_t baud = p.size() == 1 ? facts::BaudOfCode(p[0]) : 0;
  if (Strict() && baud != 38400 && baud != 115200) {
    // A board's own monitor is known to go to these two rates only.
    board_.Log("strict monitor ignores a rate change to code 0x%02X", p.empty() ? 0 : p[0]);
    return;
  }
  if (baud == 0) return board_.SendNak();
  board_.SendAck();  // at the old rate
  board_.DrainWait(1);
  UartFormat f = board_.state.format;
  f.baud = baud;
  f.parity = Parity::None;
  board_.SetFormat(f);
  board_.Log("monitor now at %u baud", baud);
}

void BehaviouralMonitor::Erase() {
  ++board_.state.erases;
  const bool ok = !board_.options.eraseFails;
  if (board_.kind.eraseReply == facts::EraseReply::StatusOnly) {
    if (!EraseTime()) return;
    if (ok) board_.memory.EraseFlash();
    board_.Log("erase %s", ok ? "done" : "failed (fault)");
    return ok ? board_.SendAck() : board_.SendNak();
  }
  // The monitor answers at once, erases, then sends the status.
  if (!board_.options.loseEraseAck) board_.SendAck();
  if (!EraseTime()) return;
  if (ok) board_.memory.EraseFlash();
  board_.Log("erase %s", ok ? "done" : "failed (fault)");
  ok ? board_.SendAck() : board_.SendNak();
}

// The chip erase's duration. A monitor that reads nothing meanwhile leaves
// what the loader sends in the receiver; one that serves its line answers
// pings and refuses flash frames until the erase is over. False when the
// board is being stopped or fell silent meanwhile: no status then.
bool BehaviouralMonitor::EraseTime() {
  using Clock = std::chrono::steady_clock;
  BoardScheduler& scheduler = board_.scheduler;
  const auto duration = std::chrono::milliseconds(board_.options.eraseMs);
  if (board_.options.monitorStrictness != MonitorStrictness::StrictServingDuringErase || !scheduler.Handling())
    return scheduler.Wait(duration);
  // Frames taken meanwhile pass their own answer faults; the 0x8F keeps its.
  const AnswerFault held = board_.answerFault;
  erasing_ = true;
  const auto end = Clock::now() + duration;
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    Received ev;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - now);
    const bool got =
        scheduler.ReceiveUnlocked(ev, std::min<std::chrono::microseconds>(left, BoardScheduler::kReceiveTurn));
    if (scheduler.Stopping() || board_.state.phase == BoardPhase::Crashed) break;
    if (got) board_.control.Handle(ev);
  }
  erasing_ = false;
  board_.answerFault = held;
  return !scheduler.Stopping() && board_.state.phase != BoardPhase::Crashed;
}

void BehaviouralMonitor::ErasingCommand(uint8_t cmd) {
  if (cmd == ProgrammingCommand()) {
    board_.Log("programming frame during the erase: NAK, nothing stored");
    return board_.SendNak();
  }
  board_.Log("command 0x%02X during the erase: not answered", cmd);
}

}  // namespace vadra::sim
