#include "boot_firmware.h"

namespace vadra::sim {

namespace {

constexpr uint8_t kWakeRequest[] = {0x10, 0x27, 0x10, 0x03};
constexpr uint8_t kSyncRequest[] = {0x10, 0x1E, 0x54, 0x10, 0x03};
constexpr uint8_t kKind5Message[] = {0x10, 0x3F, 0x8C, 0x10, 0x03};
constexpr uint8_t kKind9Message[] = {0x10, 0x1E, 0x4D, 0x10, 0x03};

}  // namespace

BootFirmware::BootFirmware(BoardContext& board, CoreBridge& core) : board_(board), core_(core) {
  const BoardOptions& opt = board_.options;
  if (!opt.monitorImage.empty() && !ParseImageText(opt.monitorImage, image_, imageError_))
    imageError_ = "monitor image: " + imageError_;
  expected_ = facts::RegisterSetup(opt.kind);
}

void BootFirmware::PowerOn() {
  recent_.clear();
  breakSeen_ = false;
  kind5MessageSeen_ = false;
}

void BootFirmware::Break() {
  const BoardPhase phase = board_.state.phase;
  if (phase == BoardPhase::Asleep || phase == BoardPhase::Woken) {
    breakSeen_ = true;
    board_.Log("break");
  }
}

// ---- wake-up ----------------------------------------------------------------

void BootFirmware::Remember(uint8_t byte) {
  recent_.push_back(byte);
  if (recent_.size() > 5) recent_.pop_front();
}

void BootFirmware::AsleepByte(uint8_t byte) {
  const facts::WakeUp wakeUp = board_.kind.wakeUp;
  if (board_.options.neverWakes) return;
  Remember(byte);
  if (wakeUp == facts::WakeUp::Kind9Message) {
    if (RecentEndsWith(kKind9Message)) {
      board_.Log("kind 9 message taken");
      recent_.clear();
      EnterBoot();
    }
    return;
  }
  if (!board_.kind.m68k) return;
  if (wakeUp == facts::WakeUp::Kind5Message && RecentEndsWith(kKind5Message)) {
    kind5MessageSeen_ = true;
    board_.Log("kind 5 message taken");
  }
  if (RecentEndsWith(kWakeRequest)) return TakeWakeRequest();
  if (board_.state.phase == BoardPhase::Woken && RecentEndsWith(kSyncRequest)) {
    recent_.clear();
    board_.SendRaw({0x2A, 0x2A});
    EnterBoot();
  }
}

// The 68000 family's wake-up request counts after a break (and on kind 5,
// after its message).
void BootFirmware::TakeWakeRequest() {
  BoardState& st = board_.state;
  const facts::WakeUp wakeUp = board_.kind.wakeUp;
  const bool breakOk = breakSeen_ || board_.lenient;
  const bool messageOk = wakeUp != facts::WakeUp::Kind5Message || kind5MessageSeen_;
  if (!breakOk || !messageOk) {
    board_.Log("wake-up request ignored (%s)", breakOk ? "no kind 5 message before it" : "no break before it");
    return;
  }
  breakSeen_ = false;
  if (st.phase == BoardPhase::Asleep) board_.Log("woken");
  st.phase = BoardPhase::Woken;
  if (wakeUp == facts::WakeUp::Kind1Handshake && st.format.baud == 19200) {
    static const std::vector<uint8_t> answer = {0x00, 0x6E};
    board_.SendRaw(answer);
  }
}

void BootFirmware::EnterBoot() {
  const UartFormat boot = board_.kind.boot;
  if (!(boot == board_.state.format)) {
    board_.DrainWait(2);
    board_.SetFormat(boot);
  }
  // Only now: whoever watches the phase may talk to the boot firmware in
  // its own format at once.
  board_.state.phase = BoardPhase::Boot;
  board_.Log("boot firmware listens at %u baud", board_.state.format.baud);
}

// ---- the boot firmware --------------------------------------------------------

void BootFirmware::IdleByte(uint8_t byte) {
  if (board_.state.phase != BoardPhase::Boot || !board_.kind.m68k) return;
  // The sync request is answered as long as the boot firmware runs, so a
  // lost "**" is made good by the next attempt.
  Remember(byte);
  if (RecentEndsWith(kSyncRequest)) {
    recent_.clear();
    board_.SendRaw({0x2A, 0x2A});
  }
}

void BootFirmware::Command(uint8_t cmd, const std::vector<uint8_t>& p) {
  switch (cmd) {
    case 0x81:
      WriteMemory(p, /*nakUnmapped=*/false);
      return;
    case 0x82:
      if (p.size() != 4) return board_.SendNak();
      Call(BigEndian(p, 0, 4));
      return;
    default:
      board_.Log("boot firmware ignores command 0x%02X", cmd);
      return;
  }
}

void BootFirmware::WriteMemory(const std::vector<uint8_t>& p, bool nakUnmapped) {
  if (p.size() < 4) return board_.SendNak();
  const uint32_t address = BigEndian(p, 0, 4);
  const size_t n = p.size() - 4;
  if (!board_.memory.Write(address, p.data() + 4, n)) {
    // Nothing answers at that address: the boot firmware takes a bus
    // error and drops the frame; the monitor reports it.
    board_.Log("write of %zu bytes at 0x%06X: no memory there", n, address);
    if (nakUnmapped) board_.SendNak();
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
  board_.SendAck();
}

void BootFirmware::Call(uint32_t address) {
  BoardState& st = board_.state;
  st.lastCall = address;
  if (address == board_.kind.restartAddress) {
    ++st.restarts;
    board_.Log("call of 0x%06X: restarted from flash", address);
    board_.control.PowerOn();
    return;
  }
  const bool m68k = board_.kind.m68k;
  if (address == board_.kind.runAddress && ImageInRam()) {
    if (m68k && board_.options.monitor == MonitorModel::Executed) return core_.StartMonitor(address);
    if (st.phase != BoardPhase::Monitor) board_.Log("monitor started at 0x%06X", address);
    st.phase = BoardPhase::Monitor;
    st.monitorRunning = true;
    return;
  }
  if (m68k) return core_.RunCalledCode(address);
  board_.Crash("call of 0x%06X: no code there the board can run", address);
}

bool BootFirmware::ImageInRam() const {
  if (board_.options.monitorImage.empty()) return true;
  if (!imageError_.empty()) return false;
  std::vector<uint8_t> held;
  for (const ImageChunk& c : image_)
    if (!board_.memory.Read(c.address, c.bytes.size(), held) || held != c.bytes) return false;
  return true;
}

bool BootFirmware::IsRegister(uint32_t address) const { return board_.kind.m68k && facts::IsRegister(address); }

void BootFirmware::RecordRegister(uint32_t address, uint8_t width, uint32_t value, bool viaStub) {
  BoardState& st = board_.state;
  st.registers.push_back({address, width, value, viaStub});
  if (!board_.kind.m68k) return;
  bool inPlace = true;
  for (const auto& r : expected_) {
    // The last write of the set-up to an address is the value that must stay.
    bool last = true;
    for (const auto* q = &r + 1; q != expected_.data() + expected_.size(); ++q)
      if (q->address == r.address) last = false;
    if (last && !board_.memory.RegisterBytesEqual(r.address, r.width, r.value)) {
      inPlace = false;
      break;
    }
  }
  if (inPlace != st.registersInPlace) board_.Log(inPlace ? "register set-up in place: monitor RAM selected"
                                                         : "register set-up changed: monitor RAM deselected");
  st.registersInPlace = inPlace;
  board_.memory.SelectMonitorRam(inPlace);
}

}  // namespace vadra::sim
