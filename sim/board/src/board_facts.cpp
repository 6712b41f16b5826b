#include "board_facts.h"

namespace vadra::sim::facts {

namespace {

void Add(std::vector<RegisterValue>& out, uint32_t address, uint8_t width, uint32_t value) {
  out.push_back({address, width, value});
}

// A 8-byte device slot at 0x1F00 + 8s takes the second word first, upper half first.
void AddSlot(std::vector<RegisterValue>& out, uint32_t slot, uint32_t firstWord, uint32_t secondWord) {
  const uint32_t a = 0x1F00 + 8 * slot;
  Add(out, a + 0, 16, secondWord >> 16);
  Add(out, a + 2, 16, secondWord & 0xFFFF);
  Add(out, a + 4, 16, firstWord >> 16);
  Add(out, a + 6, 16, firstWord & 0xFFFF);
}

}  // namespace

std::vector<RegisterValue> RegisterSetup(int kind) {
  std::vector<RegisterValue> r;
  if (!IsM68k(kind)) return r;

  // Kinds 4 and 5 have the extra device register at 0x1E0A.
  if (kind == 4 || kind == 5) Add(r, 0x001E0A, 16, 0x0C00);
  Add(r, 0xFFF004, 16, 0xA206);
  Add(r, 0xFFF000, 16, 0x6208);
  Add(r, 0xFFF021, 8, 0x44);
  Add(r, 0xFFF006, 8, 0x48);

  // Address windows: range word at +0x40 + 8n, base word at +0x44 + 8n.
  Add(r, 0xFFF040, 32, 0x00001F7F);  // window 0: 0x000000..0x001FFF
  Add(r, 0xFFF044, 32, 0x00000013);
  switch (kind) {  // window 1: the flash
    case 5: Add(r, 0xFFF048, 32, 0x000FFF7D); Add(r, 0xFFF04C, 32, 0x00400013); break;  // 1 MB
    case 8: Add(r, 0xFFF048, 32, 0x001FFF71); Add(r, 0xFFF04C, 32, 0x00400011); break;  // 2 MB
    default: Add(r, 0xFFF048, 32, 0x0007FF7D); Add(r, 0xFFF04C, 32, 0x00400013); break; // 512 KB
  }
  if (kind == 4) {  // window 2: 0x490000..0x58FFFF
    Add(r, 0xFFF050, 32, 0x000FFF71);
    Add(r, 0xFFF054, 32, 0x00490013);
  }

  if (kind != 4) {  // byte registers at 0xFFF011 + 2n; n = 3 is left alone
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
  if (kind == 1) {
    Add(r, 0x001E32, 16, 0x6440);
    Add(r, 0x001E34, 16, 0xD415);
    Add(r, 0x001E36, 16, 0x007A);
  } else {
    Add(r, 0x001E30, 16, kind == 5 ? 0x0782 : kind == 8 ? 0x0E82 : 0x0382);
    Add(r, 0x001E32, 16, 0xEFFE);
    Add(r, 0x001E34, 16, 0x9C35);
    Add(r, 0x001E36, 16, 0x00B6);
  }
  Add(r, 0x001E38, 16, 0x0000);

  // Chip-select slots 0, 1, 6 and 7.
  if (kind == 5) {
    AddSlot(r, 1, 0x00500101, 0xF903F301);
    AddSlot(r, 6, 0x00500041, 0xF903F201);
    AddSlot(r, 7, 0x00400141, 0xF90FF381);
  } else if (kind == 8) {
    AddSlot(r, 0, 0x00E00101, 0xF907F301);
    AddSlot(r, 1, 0x00600101, 0xF903F301);
    AddSlot(r, 6, 0x00600041, 0xF903F201);
    AddSlot(r, 7, 0x00400141, 0xF91FF381);
  } else {
    AddSlot(r, 0, 0x00E00101, 0xF907F301);
    AddSlot(r, 1, 0x00490101, 0xF903F301);
    AddSlot(r, 6, 0x00490041, 0xF903F201);
    AddSlot(r, 7, 0x00400141, 0xF907F381);
  }
  return r;
}

Board::Region Flash(int kind) {
  // 2 MB from 0xC00000: holds the restart addresses 0xC05020, 0xC10020, and
  // room for a file placed above the first 512 KB.
  if (!IsM68k(kind)) return {0xC00000, 0x200000};
  if (kind == 5) return {0x400000, 0x100000};
  if (kind == 8) return {0x400000, 0x200000};
  return {0x400000, 0x80000};
}

Board::Region BootRam(int kind) {
  // 68000 family: the low RAM of window 0 below the device registers (stub at 0x810).
  if (IsM68k(kind)) return {0x000000, 0x1E00};
  return {0x000000, 0x10000};
}

Board::Region MonitorRam(int kind) {
  // The monitor's load ranges and its stack below the vector table; the
  // chip select of slots 1 and 6 places it.
  switch (kind) {
    case 5: return {0x500000, 0x20000};
    case 8: return {0x600000, 0x20000};
    case 9:
    case 10: return {0, 0};
    default: return {0x490000, 0x20000};
  }
}

uint32_t RunAddress(int kind) {
  switch (kind) {
    case 5: return 0x508000;
    case 8: return 0x600000;
    case 9:
    case 10: return 0x800;
    default: return 0x490000;
  }
}

const char* MonitorImageName(int kind) {
  switch (kind) {
    case 1: return "kind1";
    case 5: return "kind5";
    case 8: return "kind8";
    case 9: return "kind9";
    case 10: return "kind10";
    default: return "default";
  }
}

uint32_t RestartAddress(int kind) {
  if (kind == 9) return 0xC10020;
  if (kind == 10) return 0xC05020;
  return 0x400420;
}

bool IsRegister(uint32_t address) {
  return (address >= 0xFFF000 && address <= 0xFFFFFF) || (address >= 0x1E00 && address <= 0x1FFF);
}

UartFormat AsleepFormat(int kind, Kind1Start kind1Start) {
  if (kind == 9) return {9600, Parity::Odd, 8, 1};
  if (kind == 10) return {38400, Parity::None, 8, 1};
  if (kind == 1 && kind1Start == Kind1Start::Receiver19200) return {19200, Parity::None, 8, 1};
  return {9600, Parity::None, 8, 1};
}

UartFormat BootFormat(int kind) {
  if (kind == 10) return {38400, Parity::None, 8, 1};
  return {9600, Parity::None, 8, 1};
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
