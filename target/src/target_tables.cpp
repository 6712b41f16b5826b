#include "vadra/target/target_tables.h"

#include "target_profiles.h"
#include "vadra/target/session.h"

namespace vadra {

int16_t targetKind = 0;
int32_t registerLayout = 0;
uint32_t registerBase = 0;
uint32_t scratchAddress = 0;
WindowEntry windowTable[4];
ByteRegisterEntry byteRegisterTable[8];
bool deviceTablesEnabled = false;
DeviceWordEntry deviceWordTable[4];
DeviceSlotEntry deviceSlotTable[11];

namespace {

// What every profiled kind shares.
constexpr uint32_t kRegisterBlock = 0xFFF000;  // on-chip register block
constexpr uint32_t kStubRam = 0x810;           // boot firmware RAM free for the stub
constexpr WindowEntry kWindow0{0x00000013, 0x00001F7F, true};  // 0x000000..0x001FFF

//                                          0xFFF011    0xFFF013    0xFFF015    0xFFF017  0xFFF019    0xFFF01B    0xFFF01D    0xFFF01F
constexpr ByteRegisterEntry kByteRegisters[8] = {{0xFF, true}, {0x21, true}, {0xFF, true}, {}, {0x4A, true}, {0x4A, true}, {0x4A, true}, {0x20, true}};

template <typename Entry>
void Take(Entry& into, const Entry& from) {
  if (from.enabled) into = from;
}

}  // namespace

void ResetTargetTables() {
  for (WindowEntry& w : windowTable) w = WindowEntry{};
  for (DeviceSlotEntry& s : deviceSlotTable) s = DeviceSlotEntry{};
  for (ByteRegisterEntry& b : byteRegisterTable) b.enabled = false;
  scratchAddress = 0;
  targetKind = selectedKind;
}

void ApplyTargetProfile() {
  const KindProfile* p = FindKindProfile(targetKind);
  if (p == nullptr) return;
  registerLayout = kRegisterLayout330;
  registerBase = kRegisterBlock;
  scratchAddress = kStubRam;
  deviceTablesEnabled = true;
  windowTable[0] = kWindow0;
  Take(windowTable[1], p->window1);
  Take(windowTable[2], p->window2);
  if (p->byteRegisters)
    for (int n = 0; n < 8; ++n) Take(byteRegisterTable[n], kByteRegisters[n]);
  for (int n = 0; n < 4; ++n) Take(deviceWordTable[n], p->deviceWords[n]);
  constexpr int kProfileSlotEntries[4] = {0, 3, 9, 10};
  for (int i = 0; i < 4; ++i) Take(deviceSlotTable[kProfileSlotEntries[i]], p->slots[i]);
}

}  // namespace vadra
