#include "board_facts.h"

namespace vadra::sim::facts {

namespace {

using enum WakeUp;
using enum EraseReply;

constexpr UartFormat k9600N81{9600, Parity::None, 8, 1};
constexpr UartFormat k9600O81{9600, Parity::Odd, 8, 1};
constexpr UartFormat k19200N81{19200, Parity::None, 8, 1};
constexpr UartFormat k38400N81{38400, Parity::None, 8, 1};

// The 68000 family's boot RAM is the low RAM of window 0 below the device
// registers (stub at 0x810). The monitor's RAM holds its load ranges and its
// stack below the vector table; the chip select of slots 1 and 6 places it.
constexpr Board::Region kBootRam68k{0x000000, 0x1E00};
constexpr Board::Region kMonitorRam490000{0x490000, 0x20000};
constexpr Board::Region kFlash512K{0x400000, 0x80000};
constexpr uint32_t kRestart68k = 0x400420;
// The other family: 2 MB of flash from 0xC00000 holds the restart addresses
// 0xC05020 and 0xC10020, and room for a file placed above the first 512 KB.
constexpr Board::Region kBootRamOther{0x000000, 0x10000};
constexpr Board::Region kFlashC00000{0xC00000, 0x200000};
constexpr Board::Region kNone{0, 0};

// Window 0 (0x000000..0x001FFF) and the register values every set-up shares
// are in RegisterSetup; these are the ones that differ.
constexpr AddressWindow kFlashWindow512K{0x0007FF7D, 0x00400013};
constexpr AddressWindow kNoWindow{kUnset, kUnset};
constexpr uint32_t kDeviceWords[4] = {0x0382, 0xEFFE, 0x9C35, 0x00B6};
constexpr ChipSelect kDuartSlot{0x00E00101, 0xF907F301};
constexpr ChipSelect kNoSlot{kUnset, kUnset};

constexpr RegisterProfile kStandard{
    false, kFlashWindow512K, kNoWindow, true,
    {kDeviceWords[0], kDeviceWords[1], kDeviceWords[2], kDeviceWords[3]},
    {kDuartSlot, {0x00490101, 0xF903F301}, {0x00490041, 0xF903F201}, {0x00400141, 0xF907F381}}};
constexpr RegisterProfile kKind1{
    false, kFlashWindow512K, kNoWindow, true,
    {kUnset, 0x6440, 0xD415, 0x007A},
    {kDuartSlot, {0x00490101, 0xF903F301}, {0x00490041, 0xF903F201}, {0x00400141, 0xF907F381}}};
constexpr RegisterProfile kKind4{  // window 2: 0x490000..0x58FFFF; the byte registers left alone
    true, kFlashWindow512K, {0x000FFF71, 0x00490013}, false,
    {kDeviceWords[0], kDeviceWords[1], kDeviceWords[2], kDeviceWords[3]},
    {kDuartSlot, {0x00490101, 0xF903F301}, {0x00490041, 0xF903F201}, {0x00400141, 0xF907F381}}};
constexpr RegisterProfile kKind5{  // 1 MB of flash; no DUART slot
    true, {0x000FFF7D, 0x00400013}, kNoWindow, true,
    {0x0782, kDeviceWords[1], kDeviceWords[2], kDeviceWords[3]},
    {kNoSlot, {0x00500101, 0xF903F301}, {0x00500041, 0xF903F201}, {0x00400141, 0xF90FF381}}};
constexpr RegisterProfile kKind8{  // 2 MB of flash
    false, {0x001FFF71, 0x00400011}, kNoWindow, true,
    {0x0E82, kDeviceWords[1], kDeviceWords[2], kDeviceWords[3]},
    {kDuartSlot, {0x00600101, 0xF903F301}, {0x00600041, 0xF903F201}, {0x00400141, 0xF91FF381}}};

constexpr KindFacts kRows[] = {
    // kind 68k    wake-up         receiver   boot       flash                   boot RAM       monitor RAM              run       restart      image     set-up      0x87   0x8F answer
    {1,  true,  Kind1Handshake, k19200N81, k9600N81,  kFlash512K,             kBootRam68k,   kMonitorRam490000,       0x490000, kRestart68k, "kind1",   &kKind1,    false, AckThenStatus},
    {2,  true,  BreakAndSync,   k9600N81,  k9600N81,  kFlash512K,             kBootRam68k,   kMonitorRam490000,       0x490000, kRestart68k, "default", &kStandard, false, AckThenStatus},
    {3,  true,  BreakAndSync,   k9600N81,  k9600N81,  kFlash512K,             kBootRam68k,   kMonitorRam490000,       0x490000, kRestart68k, "default", &kStandard, false, AckThenStatus},
    {4,  true,  BreakAndSync,   k9600N81,  k9600N81,  kFlash512K,             kBootRam68k,   kMonitorRam490000,       0x490000, kRestart68k, "default", &kKind4,    false, AckThenStatus},
    {5,  true,  Kind5Message,   k9600N81,  k9600N81,  {0x400000, 0x100000},   kBootRam68k,   {0x500000, 0x20000},     0x508000, kRestart68k, "kind5",   &kKind5,    false, AckThenStatus},
    {6,  true,  BreakAndSync,   k9600N81,  k9600N81,  kFlash512K,             kBootRam68k,   kMonitorRam490000,       0x490000, kRestart68k, "default", &kStandard, false, AckThenStatus},
    {7,  true,  BreakAndSync,   k9600N81,  k9600N81,  kFlash512K,             kBootRam68k,   kMonitorRam490000,       0x490000, kRestart68k, "default", &kStandard, false, AckThenStatus},
    {8,  true,  BreakAndSync,   k9600N81,  k9600N81,  {0x400000, 0x200000},   kBootRam68k,   {0x600000, 0x20000},     0x600000, kRestart68k, "kind8",   &kKind8,    false, AckThenStatus},
    {9,  false, Kind9Message,   k9600O81,  k9600N81,  kFlashC00000,           kBootRamOther, kNone,                   0x800,    0xC10020,    "kind9",   nullptr,    false, AckThenStatus},
    {10, false, AtPowerOn,      k38400N81, k38400N81, kFlashC00000,           kBootRamOther, kNone,                   0x800,    0xC05020,    "kind10",  nullptr,    true,  StatusOnly},
};

// Never built (the callers check the range); what the board would make of it.
constexpr KindFacts kUnknownKind =
    {0,  false, Never,          k9600N81,  k9600N81,  kFlashC00000,           kBootRamOther, kMonitorRam490000,       0x490000, kRestart68k, "default", nullptr,    false, AckThenStatus};

void Add(std::vector<RegisterValue>& out, uint32_t address, uint8_t width, uint32_t value) {
  out.push_back({address, width, value});
}

void AddWindow(std::vector<RegisterValue>& out, int n, const AddressWindow& w) {
  if (w.range == kUnset) return;
  Add(out, 0xFFF040 + 8 * n, 32, w.range);
  Add(out, 0xFFF044 + 8 * n, 32, w.base);
}

// A 8-byte device slot at 0x1F00 + 8s takes the second word first, upper half first.
void AddSlot(std::vector<RegisterValue>& out, uint32_t slot, const ChipSelect& c) {
  if (c.firstWord == kUnset) return;
  const uint32_t a = 0x1F00 + 8 * slot;
  Add(out, a + 0, 16, c.secondWord >> 16);
  Add(out, a + 2, 16, c.secondWord & 0xFFFF);
  Add(out, a + 4, 16, c.firstWord >> 16);
  Add(out, a + 6, 16, c.firstWord & 0xFFFF);
}

}  // namespace

const KindFacts& FactsOf(int kind) {
  for (const KindFacts& row : kRows)
    if (row.kind == kind) return row;
  return kUnknownKind;
}

std::vector<RegisterValue> RegisterSetup(int kind) {
  std::vector<RegisterValue> r;
  const RegisterProfile* setup = FactsOf(kind).setup;
  if (setup == nullptr) return r;

  if (setup->deviceRegister1E0A) Add(r, 0x001E0A, 16, 0x0C00);
  Add(r, 0xFFF004, 16, 0xA206);
  Add(r, 0xFFF000, 16, 0x6208);
  Add(r, 0xFFF021, 8, 0x44);
  Add(r, 0xFFF006, 8, 0x48);

  AddWindow(r, 0, {0x00001F7F, 0x00000013});  // 0x000000..0x001FFF
  AddWindow(r, 1, setup->flashWindow);
  AddWindow(r, 2, setup->ramWindow);

  if (setup->byteRegisters) {  // byte registers at 0xFFF011 + 2n; n = 3 is left alone
    Add(r, 0xFFF011, 8, 0xFF);
    Add(r, 0xFFF013, 8, 0x21);
    Add(r, 0xFFF015, 8, 0xFF);
    Add(r, 0xFFF019, 8, 0x4A);
    Add(r, 0xFFF01B, 8, 0x4A);
    Add(r, 0xFFF01D, 8, 0x4A);
    Add(r, 0xFFF01F, 8, 0x20);
  }

  // Device words 0x1E30.. are written while 0x1E38 holds 0x0A05.
  Add(r, 0x001E38, 16, 0x0A05);
  for (uint32_t i = 0; i < 4; ++i)
    if (setup->deviceWords[i] != kUnset) Add(r, 0x001E30 + 2 * i, 16, setup->deviceWords[i]);
  Add(r, 0x001E38, 16, 0x0000);

  const uint32_t slotNumbers[4] = {0, 1, 6, 7};
  for (size_t i = 0; i < 4; ++i) AddSlot(r, slotNumbers[i], setup->slots[i]);
  return r;
}

bool IsRegister(uint32_t address) {
  return (address >= 0xFFF000 && address <= 0xFFFFFF) || (address >= 0x1E00 && address <= 0x1FFF);
}

UartFormat AsleepFormat(int kind, Kind1Start kind1Start) {
  // Some kind 1 boards are built to listen at 9600.
  if (kind == 1 && kind1Start != Kind1Start::Receiver19200) return k9600N81;
  return FactsOf(kind).receiver;
}

uint32_t BaudOfCode(uint8_t code) {
  switch (code) {  // MC68681 clock-select values
    case 0x0B: return 9600;
    case 0x0C: return 38400;
    case 0x0D: return 57600;
    case 0x0E: return 115200;
    default: return 0;
  }
}

}  // namespace vadra::sim::facts
