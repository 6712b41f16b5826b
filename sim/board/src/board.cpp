#include "vadra/sim/board.h"

#include <mutex>
#include <string>
#include <utility>

#include "behavioural_monitor.h"
#include "board_context.h"
#include "boot_firmware.h"
#include "core_bridge.h"
#include "frame_intake.h"

namespace vadra::sim {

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

// The board's parts, and what only the whole board does: power-on, falling
// silent, and handing each event from the line to the part that reads it.
class Board::Impl final : public BoardControl {
 public:
  Impl(BoardPort& port, const BoardOptions& options)
      : board_(port, options, *this), core_(board_), firmware_(board_, core_), monitor_(board_, firmware_),
        intake_(board_, firmware_, monitor_) {
    const BoardOptions& opt = board_.options;
    Am29f400::Timing timing;
    timing.sectorEraseMs = opt.sectorEraseMs;
    timing.chipEraseMs = opt.eraseMs;
    board_.memory.Flash().SetTiming(timing);
    board_.memory.Flash().SetEraseFails(opt.eraseFails);
    core_.SetMonitorInRam([this] { return firmware_.ImageInRam(); });
    if (board_.kind.m68k) {
      board_.memory.SetRegisterObserver([this](uint32_t address, uint8_t width, uint32_t value) {
        firmware_.RecordRegister(address, width, value, /*viaStub=*/true);
      });
    }
    PowerOn();
  }

  ~Impl() { Stop(); }

  void Start() {
    BoardScheduler::Jobs jobs{[this] { return core_.Turn(); }, [this](const Received& ev) { Handle(ev); }};
    board_.scheduler.Start(std::move(jobs), [this] {
      const std::string& imageError = firmware_.ImageError();
      if (!imageError.empty()) board_.Log("%s; the monitor will not start", imageError.c_str());
    });
  }

  void Stop() { board_.scheduler.Stop(); }

  BoardState State() const {
    std::lock_guard<std::mutex> lock(board_.scheduler.StateLock());
    BoardState s = board_.state;
    const SimTime& time = board_.memory.Time();
    s.processorMicros = static_cast<uint64_t>(time.Micros(time.cycles));
    s.duartOverruns = board_.memory.Duart().Overruns(0);
    // The executed monitor erases the flash chip itself.
    s.erases += board_.memory.Flash().ChipErases();
    s.sectorErases = board_.memory.Flash().SectorErases();
    return s;
  }

  bool Peek(uint32_t address, size_t n, std::vector<uint8_t>& out) const {
    std::lock_guard<std::mutex> lock(board_.scheduler.StateLock());
    return board_.memory.Read(address, n, out);
  }

  bool Poke(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(board_.scheduler.StateLock());
    return board_.memory.Poke(address, bytes.data(), bytes.size());
  }

  void Handle(const Received& ev) override {
    const BoardPhase phase = board_.state.phase;
    if (phase == BoardPhase::Crashed) return;
    if (ev.kind == Received::Kind::Break) return firmware_.Break();
    const bool damaged = ev.framingError || ev.parityError;
    switch (phase) {
      case BoardPhase::Asleep:
      case BoardPhase::Woken:
        // The receiver firmware checks its UART's status and throws damaged
        // characters away, so a handshake at the wrong rate or parity never wakes it.
        if (damaged && !board_.lenient) return;
        firmware_.AsleepByte(ev.value);
        return;
      case BoardPhase::Boot:
      case BoardPhase::Monitor:
        intake_.Byte(ev.value, ev.framingError, ev.arrived);
        return;
      case BoardPhase::Crashed:
        return;
    }
  }

  void PowerOn() override {
    const BoardOptions& opt = board_.options;
    core_.Leave();
    board_.state.monitorRunning = false;
    intake_.PowerOn();
    firmware_.PowerOn();
    board_.peerParity = Parity::None;
    const bool bootAtOnce = board_.kind.wakeUp == facts::WakeUp::AtPowerOn ||
                            (board_.kind.wakeUp == facts::WakeUp::Kind1Handshake &&
                             opt.kind1Start == Kind1Start::BootAt9600);
    board_.state.phase = bootAtOnce && !opt.neverWakes ? BoardPhase::Boot : BoardPhase::Asleep;
    board_.SetFormat(bootAtOnce ? board_.kind.boot : facts::AsleepFormat(opt.kind, opt.kind1Start));
  }

  void FallSilent(const char* why) override {
    core_.Leave();
    board_.state.phase = BoardPhase::Crashed;
    board_.state.monitorRunning = false;
    board_.Log("%s; the board falls silent", why);
  }

 private:
  BoardContext board_;
  CoreBridge core_;
  BootFirmware firmware_;
  BehaviouralMonitor monitor_;
  FrameIntake intake_;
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
