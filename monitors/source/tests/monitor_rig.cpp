#include "monitor_rig.h"

#include <algorithm>

#include "monitor_file.h"

namespace vadra::monitor_test {

const std::vector<BuildInfo>& AllBuilds() {
  static const std::vector<BuildInfo> b{
      {"default", 0x490000, 0x4A0000, 0x4A0000, 0x480000},
      {"kind1", 0x490000, 0x4A0000, 0x4A0000, 0x480000},
      {"kind5", 0x508000, 0x518000, 0x510000, 0x500000},
      {"kind8", 0x600000, 0x610000, 0x610000, 0x600000},
  };
  return b;
}

const BuildInfo& DefaultBuild() { return AllBuilds().front(); }

// The test's end of channel A: records what the DUART transmits.
class MonitorRig::LinePort : public sim::BoardPort {
 public:
  LinePort(std::vector<TxChar>& tx, const sim::SimTime& time) : tx_(tx), time_(time) {}
  void SetFormat(const sim::UartFormat& f) override { format_ = f; }
  sim::UartFormat Format() const override { return format_; }
  void Send(const uint8_t* data, size_t n) override {
    for (size_t i = 0; i < n; ++i) tx_.push_back({data[i], format_.baud, time_.cycles});
  }
  bool Receive(sim::Received&, std::chrono::microseconds) override { return false; }
  void PurgeInput() override {}
  bool Lenient() const override { return false; }

 private:
  std::vector<TxChar>& tx_;
  const sim::SimTime& time_;
  sim::UartFormat format_;
};

namespace {
constexpr uint32_t kBootRamSize = 0x2000;

// Short erase times keep the tests quick; the status sequence is the same.
sim::Am29f400::Timing FastTiming() {
  sim::Am29f400::Timing t;
  t.sectorEraseMs = 5;
  t.chipEraseMs = 20;
  return t;
}

// MC68681 register n is at base + 2n + 1.
constexpr uint32_t Reg(int n) { return uint32_t(2 * n + 1); }
}  // namespace

MonitorRig::MonitorRig(const BuildInfo& build) : build_(build), ram_(size_t{1} << 24, 0) {
  duart_ = std::make_unique<sim::Mc68681>(time_, 4);  // the board's level
  flash_ = std::make_unique<sim::Am29f400>(time_, build.flashEnd - kFlash, FastTiming());
  registerBlock_ = std::make_unique<sim::RegisterRecorder>(0xFFF000, 0x1000);
  registerBlock_->SetObserver(
      [this](uint32_t a, uint8_t width, uint32_t v) { registers_.push_back({a, width, v}); });
  port_ = std::make_unique<LinePort>(tx_, time_);
  duart_->Attach(0, port_.get());
  bus_.MapRam(0, ram_.data(), kBootRamSize);
  // The monitor's RAM: its code, the vector table and the stack.
  const uint32_t ramFirst = build.run & 0xFF0000;
  const uint32_t ramEnd = std::max(build.stack, build.vectors) + 0x10000;
  bus_.MapRam(ramFirst, ram_.data() + ramFirst, ramEnd - ramFirst);
  bus_.MapDevice(kDuart, sim::Mc68681::kSize, *duart_);
  bus_.MapDevice(kFlash, build.flashEnd - kFlash, *flash_);
  bus_.MapDevice(0xFFF000, 0x1000, *registerBlock_);
  processor_ = std::make_unique<sim::Processor>(bus_, time_);
}

MonitorRig::~MonitorRig() = default;

void MonitorRig::Start() {
  for (const auto& [a, b] : ReadBuild(build_.build)) ram_[a] = b;
  // The boot firmware's channel A: 9600 8N1, rate set 2 (0xB is 9600 in both).
  duart_->Write8(Reg(4), 0x80);  // ACR
  duart_->Write8(Reg(2), 0x10);  // CR: reset MR pointer
  duart_->Write8(Reg(0), 0x13);  // MR1A: no parity, 8 bits
  duart_->Write8(Reg(0), 0x07);  // MR2A: 1 stop bit
  duart_->Write8(Reg(1), 0xBB);  // CSRA
  duart_->Write8(Reg(2), 0x05);  // CR: Rx and Tx on
  Cpu().SetSr(0x2000);
  Cpu().SetA(7, 0x1000);  // the boot firmware's stack
  Cpu().SetPc(build_.run);
  Run(200'000);
}

void MonitorRig::Call(const std::string& build, uint32_t entry) {
  for (const auto& [a, b] : ReadBuild(build)) ram_[a] = b;
  duart_->Write8(Reg(4), 0x00);  // ACR: set 1, as the simulated board's firmware leaves it
  duart_->Write8(Reg(2), 0x10);
  duart_->Write8(Reg(0), 0x13);
  duart_->Write8(Reg(0), 0x07);
  duart_->Write8(Reg(1), 0xBB);
  duart_->Write8(Reg(2), 0x05);
  Cpu().SetSr(0x2700);
  const uint32_t sp = kFirmwareStack - 4;
  for (int i = 0; i < 4; ++i) ram_[sp + uint32_t(i)] = uint8_t(kFirmwareReturn >> (24 - 8 * i));
  Cpu().SetA(7, sp);
  Cpu().SetPc(entry);
  Run(200'000);
}

bool MonitorRig::RunTo(uint32_t pc, uint64_t cycles) {
  if (!fault_.empty()) return false;
  const auto out = processor_->Run(cycles, {{pc, pc}});
  if (out.kind == sim::Processor::Outcome::Kind::Fault || out.kind == sim::Processor::Outcome::Kind::BusError)
    fault_ = out.reason;
  return out.kind == sim::Processor::Outcome::Kind::Watched;
}

void MonitorRig::SetRegister32(uint32_t address, uint32_t value) {
  for (int i = 0; i < 4; ++i) registerBlock_->Store(address + uint32_t(i), uint8_t(value >> (24 - 8 * i)));
}

void MonitorRig::Send(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) {
    sim::Received r;
    r.value = b;
    duart_->Receive(0, r);
  }
}

void MonitorRig::SendFrame(uint8_t command, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f{0x02, 0x00, command, uint8_t(payload.size())};
  uint8_t sum = command + uint8_t(payload.size());
  for (uint8_t b : payload) {
    f.push_back(b);
    sum += b;
  }
  f.push_back(sum);
  f.push_back(0x03);
  Send(f);
}

void MonitorRig::SendBreak() {
  sim::Received r;
  r.kind = sim::Received::Kind::Break;
  duart_->Receive(0, r);
}

void MonitorRig::Run(uint64_t cycles) {
  if (!fault_.empty()) return;
  const auto out = processor_->Run(cycles, {});
  if (out.kind == sim::Processor::Outcome::Kind::Fault || out.kind == sim::Processor::Outcome::Kind::BusError)
    fault_ = out.reason;
}

std::vector<uint8_t> MonitorRig::Reply(size_t n, uint64_t cycles) {
  const size_t from = tx_.size();
  for (uint64_t spent = 0; spent < cycles && tx_.size() < from + n && fault_.empty(); spent += 20'000) Run(20'000);
  // A character counts once it has left the transmitter.
  Run(20'000);
  std::vector<uint8_t> out;
  for (size_t i = from; i < tx_.size(); ++i) out.push_back(tx_[i].value);
  return out;
}

std::vector<uint8_t> MonitorRig::RunFor(uint64_t cycles) { return Reply(~size_t{0} >> 1, cycles); }

}  // namespace vadra::monitor_test
