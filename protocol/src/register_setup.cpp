#include "vadra/protocol/register_setup.h"


namespace vadra {

namespace {

// 16- and 32-bit values travel in the host's order, least significant byte
// first; SendDataCommand turns each unit round for the 68000.
void PutLittle16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLittle32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A write the boot firmware refused is sent again, as often as the frame
// layer sends one that went unanswered: a register left unset shows only
// later, as a download that fails for a reason that points elsewhere.
int WriteSetUpMemory(MonitorLink& link, uint32_t address, uint32_t count, const uint8_t* data, uint8_t width) {
  int r = -1;
  for (int sending = 0; sending < kProtocolWaits.sendings; ++sending) {
    if (sending > 0) ++link.repeatedFrames;
    r = WriteMemory(link, address, count, data, width);
    if (r != 0 || link.nakedChunks == 0) return r;
  }
  return r;
}

int WriteLong(MonitorLink& link, uint32_t address, uint32_t value) {
  uint8_t bytes[4];
  PutLittle32(bytes, value);
  return WriteSetUpMemory(link, address, 4, bytes, 32);
}

// Addresses of the registers the set-up writes at fixed places.
constexpr uint32_t kKind4And5Register = 0x001E0A;  // the kinds whose row sets chipSelect1E0A
constexpr uint32_t kDeviceWords = 0x1E30;
constexpr uint32_t kDeviceSlots = 0x1F00;

}  // namespace

void BuildRegisterStub(uint16_t out[9], uint32_t address, uint32_t stubAddress, uint16_t value) {
  out[0] = value;
  out[1] = 0x207C;  // MOVEA.L #address,A0
  out[2] = static_cast<uint16_t>(address >> 16);
  out[3] = static_cast<uint16_t>(address);
  out[4] = 0x227C;  // MOVEA.L #stubAddress,A1
  out[5] = static_cast<uint16_t>(stubAddress >> 16);
  out[6] = static_cast<uint16_t>(stubAddress);
  out[7] = 0x3091;  // MOVE.W (A1),(A0)
  out[8] = 0x4E75;  // RTS
}

int WriteWordViaStub(MonitorLink& link, uint32_t address, uint32_t stubAddress, uint16_t value) {
  uint16_t words[9];
  BuildRegisterStub(words, address, stubAddress, value);
  uint8_t bytes[kStubSize];
  for (int i = 0; i < 9; ++i) PutLittle16(bytes + 2 * i, words[i]);
  const int r = WriteSetUpMemory(link, stubAddress, kStubSize, bytes, 16);
  // Never run a stub that may be stale.
  if (r != 0 || link.nakedChunks != 0) return r != 0 ? r : -1;
  RunAt(link, stubAddress + 2);
  return 0;
}

int WriteWindowPair(MonitorLink& link, uint8_t n, uint32_t baseWord, uint32_t rangeWord) {
  const uint32_t a = link.registerBase + 8u * n;
  const int r = WriteLong(link, a + 0x40, rangeWord);
  if (r != 0) return r;
  return WriteLong(link, a + 0x44, baseWord);
}

int WriteDeviceSlot(MonitorLink& link, uint8_t s, uint32_t firstWord, uint32_t secondWord) {
  const uint32_t a = kDeviceSlots + 8u * s;
  const struct {
    uint32_t offset;
    uint16_t value;
  } writes[4] = {
      {0, static_cast<uint16_t>(secondWord >> 16)},
      {2, static_cast<uint16_t>(secondWord)},
      {4, static_cast<uint16_t>(firstWord >> 16)},
      {6, static_cast<uint16_t>(firstWord)},
  };
  for (const auto& w : writes) {
    const int r = WriteWordViaStub(link, a + w.offset, link.scratchAddress, w.value);
    if (r != 0) return r;
  }
  return 0;
}

int WriteDeviceWord(MonitorLink& link, uint8_t n, uint16_t value) {
  return WriteWordViaStub(link, kDeviceWords + 2u * n, link.scratchAddress, value);
}

int WriteTargetByte(BoardLink& board, uint32_t address, uint8_t value) {
  if (!board.link) return -1;
  return WriteSetUpMemory(*board.link, address, 1, &value, 8);
}

void ProgramTargetRegisters(BoardLink& board) {
  if (!board.link) return;
  MonitorLink& link = *board.link;
  const TargetTables& t = board.tables;
  const uint32_t stub = t.scratchAddress;
  if (board.row.chipSelect1E0A) WriteWordViaStub(link, kKind4And5Register, stub, 0x0C00);
  WriteWordViaStub(link, 0xFFF004, stub, 0xA206);
  WriteWordViaStub(link, 0xFFF000, stub, 0x6208);
  WriteTargetByte(board, 0xFFF021, 0x44);
  WriteTargetByte(board, 0xFFF006, 0x48);
  if (t.registerLayout == kRegisterLayout330) {
    for (uint8_t n = 0; n < 4; ++n)
      if (t.windowTable[n].enabled) WriteWindowPair(link, n, t.windowTable[n].baseWord, t.windowTable[n].rangeWord);
    for (uint8_t n = 0; n < 8; ++n)
      if (t.byteRegisterTable[n].enabled)
        WriteTargetByte(board, t.registerBase + 0x11 + 2u * n, t.byteRegisterTable[n].value);
  }
  if (t.deviceTablesEnabled) {
    WriteDeviceWord(link, 4, 0x0A05);
    for (uint8_t n = 0; n < 4; ++n)
      if (t.deviceWordTable[n].enabled) WriteDeviceWord(link, n, t.deviceWordTable[n].value);
    WriteDeviceWord(link, 4, 0x0000);
    for (uint8_t s = 0; s < 8; ++s) {
      const DeviceSlotEntry& e = t.deviceSlotTable[kSlotEntry[s]];
      if (e.enabled) WriteDeviceSlot(link, s, e.firstWord, e.secondWord);
    }
  }
}

}  // namespace vadra
